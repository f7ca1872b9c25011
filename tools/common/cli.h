// The command line of every program here: CLI11 declares the arguments, this wrapper gives them one help
// layout and one way of saying what is wrong.
//
//   cli::CommandLine command("gaugeview serve", "Runs every gauge the panel configuration places ...");
//   command.app().add_option("config", config, "the panel.cfg to show")->type_name("PANEL_CONFIG")
//       ->required()->check(cli::existing_file("panel configuration"));
//   command.app().add_option("--port", port, "the port")->type_name("N")->check(cli::whole_number(0, 65535));
//   if (const auto status = command.parse_or_exit(args, std::cout, std::cerr)) return *status;
//
// What users see:
// - `--help` (or -h): "usage: PROGRAM ..." (the forms given to usage(), or one made from the arguments),
//   the description, then the arguments and each group of options in columns, the footer last.
// - A mistake: one line "PROGRAM: MESSAGE (see PROGRAM --help)" on standard error and exit status 2:
//     unknown option --nite (did you mean --night?)        an option no one declared, with the nearest one
//     --set needs a value: TOKEN=VALUE                       an option at the end of the line without its
//     value
//     --port takes a whole number from 0 to 65535, not "x"   a value the option's check refuses
//     PATH: no such panel configuration                      a file or folder that must exist
//     no module given                                        a required argument left out
//     unexpected argument "x": the arguments are MODULE.gau [TITLE]
// - An option given twice: the last one counts, unless the option takes every value (take_all()); then
//   in_order() gives every value in the order of the command line, among those of the other options.
// - A program of several commands (gaugeview serve, gaugeview worker) picks the command by its first word
//   and gives each command a CommandLine of its own, named "PROGRAM COMMAND".
// - An argument is named in the help and in messages by its type_name() (MODULE.gau), and when left out by
//   its name, underscores as spaces ("no panel configuration given" for panel_configuration).
#pragma once

#include <CLI/CLI.hpp>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

// The exit status of a program whose command line is wrong.
inline constexpr int EXIT_USAGE = 2;

// A command line that cannot be understood; the text says what is wrong, without the program's name.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class CommandLine {
  public:
    // `program` is what the user types to run it ("gaugeview", "gaugeview serve"); `description` says in a
    // sentence or two what it does.
    explicit CommandLine(std::string program, std::string description = "");
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // Where the arguments and options are declared.
    CLI::App& app() { return app_; }
    const std::string& program() const { return program_; }

    // The ways to call the program, each its arguments after the program's name and what that does, for
    // the top of --help. Without them the usage line is made from the declared arguments.
    void usage(std::vector<std::pair<std::string, std::string>> forms) { usage_ = std::move(forms); }
    // What --help says after the options.
    void footer(std::string text) { app_.footer(std::move(text)); }
    // The message for a required option or argument that was left out, instead of "no NAME given".
    void when_missing(const CLI::Option* option, std::string message) {
        missing_[option] = std::move(message);
    }

    // Reads the arguments (without the program's name). Returns false when --help was asked for: the help
    // is then written to `out`, and nothing else was checked. Throws UsageError for anything wrong.
    bool parse(const std::vector<std::string>& args, std::ostream& out);
    // parse() for a main(): nothing when the program goes on, or the status to end with: 0 after --help,
    // EXIT_USAGE after a mistake, which goes to `err` as its one line.
    std::optional<int> parse_or_exit(const std::vector<std::string>& args, std::ostream& out,
                                     std::ostream& err);

    // The one line that reports a mistake: "PROGRAM: MESSAGE (see PROGRAM --help)", with a line end.
    std::string error_line(std::string_view message) const;
    std::string help() const;

    // Every value the options and arguments were given, in the order of the command line, for programs in
    // which the order matters (steps carried out as given; an option that applies to the files after it).
    struct Given {
        const CLI::Option* option;
        std::string value;
    };
    std::vector<Given> in_order() const;

    // How the user wrote an option on this command line ("-o" or "--output"): the last spelling given,
    // else its first name.
    std::string spelled(const CLI::Option& option) const;

  private:
    bool help_asked() const;
    void check_leftovers() const;
    std::string say(const CLI::ParseError& error) const;

    std::string program_;
    CLI::App app_;
    std::vector<std::pair<std::string, std::string>> usage_;
    std::map<const CLI::Option*, std::string> missing_;
    std::vector<std::string> args_;  // as last parsed
};

// Checks of a value, for CLI::Option::check(). Each refusal reads after the option's name, e.g.
// "--port takes a whole number from 0 to 65535, not "x"".
CLI::Validator whole_number(long long low, long long high);
CLI::Validator real_number(double low, double high);
// One of the words, e.g. "must be so, gau or both, not "dll"", with the nearest word suggested.
CLI::Validator one_of(std::vector<std::string> words);
// Something other than the empty text, e.g. "needs a file name, and it was given an empty one".
CLI::Validator not_empty(std::string what);
// A file or folder that must be there, named in the message: "PATH: no such panel configuration".
CLI::Validator existing_file(std::string what);
CLI::Validator existing_folder(std::string what);

// The word of `words` that a slip of the fingers explains best: a few edits away from `typed`, and of those
// the one that starts most like it; empty when none is that close.
std::string nearest(std::string_view typed, const std::vector<std::string>& words);

}  // namespace cli
