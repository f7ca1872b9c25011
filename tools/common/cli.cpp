/*
 * Wraps a CLI11 app so that every command line gets the same help layout and one-line messages.
 * parse() hands CLI11 the arguments, and say() turns its parse errors into UsageError text.
 * check_leftovers() turns the extras that allow_extras() keeps into "unknown option" with a
 * suggestion from nearest(), or into "unexpected argument". help() builds the usage line, the
 * description, sections of labelled options in columns and the footer; it is also installed as
 * CLI11's formatter. The validators word their refusals to follow an option's name, which say()
 * supplies through spelled(), using args_ as kept by the last parse().
 */
#include "cli.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "text.h"

namespace cli {
namespace {

// Help text is wrapped to this width.
constexpr std::size_t HELP_WIDTH = 100;
// A label longer than this puts its description on the next line.
constexpr std::size_t LONGEST_LABEL = 28;

// Lines of at most `width` characters, words kept whole; a line end in the text starts a new line.
std::vector<std::string> wrap(std::string_view text, std::size_t width) {
    std::vector<std::string> lines;
    // The bound is <= so that each '\n'-separated piece gives at least one line, even an empty
    // one: "a\n\nb" gives "a", "", "b", "a\n" ends with an empty line, and empty text gives one
    // empty line.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line;
        std::istringstream words{std::string(text.substr(start, end - start))};
        for (std::string word; words >> word;) {
            // A line is ended only when it already holds a word, so a word longer than the width
            // is never split and stands alone on an over-long line.
            if (!line.empty() && line.size() + 1 + word.size() > width) {
                lines.push_back(line);
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// `text` wrapped into the column that starts at `column`; the first line continues what is already there.
std::string in_column(std::string_view text, std::size_t column) {
    std::string result;
    // The column is never narrower than 30: at column 20 the text wraps at 80, but at column 80 it
    // wraps at 30 and runs past HELP_WIDTH.
    const auto lines = wrap(text, HELP_WIDTH > column + 30 ? HELP_WIDTH - column : 30);
    for (std::size_t i = 0; i < lines.size(); ++i)
        result += (i == 0 ? "" : std::string(column, ' ')) + lines[i] + "\n";
    return result;
}

// "a, b or c"
std::string listed(const std::vector<std::string>& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return text;
}

std::string in_quotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

bool takes_value(const CLI::Option& option) {
    // Both limits must be positive, so a flag, which expects nothing, gets no VALUE after its
    // names in label().
    return option.get_type_size_max() > 0 && option.get_expected_max() > 0;
}

// What an option's value or an argument is called in the help and in messages, e.g. FILE or MODULE.gau.
std::string value_name(const CLI::Option& option) {
    return option.get_type_name().empty() ? "VALUE" : option.get_type_name();
}

// "-o, --output FILE"
std::string label(const CLI::Option& option) {
    if (option.get_positional()) return value_name(option);
    std::string names;
    // Short names come before long ones whatever order they were declared in, e.g. "-o, --output
    // FILE".
    for (const std::string& name : option.get_snames()) names += (names.empty() ? "-" : ", -") + name;
    for (const std::string& name : option.get_lnames()) names += (names.empty() ? "--" : ", --") + name;
    if (takes_value(option)) names += " " + value_name(option);
    return names;
}

// "MODULE.gau [TITLE]": the arguments as a usage line shows them.
std::string arguments_form(const CLI::App& app) {
    std::string form;
    for (const CLI::Option* option :
         app.get_options([](const CLI::Option* o) { return o->get_positional(); })) {
        std::string name = value_name(*option);
        if (option->get_expected_max() > 1) name += "...";
        // An optional argument that takes several values shows as "[FILE...]".
        if (!option->get_required()) name = "[" + name + "]";
        form += (form.empty() ? "" : " ") + name;
    }
    return form;
}

// True for what the parser takes for an option's name rather than a value: "--x", "-x", not "-5" or "-".
bool option_like(std::string_view word) {
    // "" and "-" are too short, and "--" alone fails the size > 2 test; "-5" fails because a digit
    // is none of the accepted second characters.
    if (word.size() < 2 || word[0] != '-') return false;
    const unsigned char first = static_cast<unsigned char>(word[1]);
    return (word[1] == '-' && word.size() > 2) || std::isalpha(first) || first == '_' || first == '?' ||
           first == '@';
}

std::string one_line(std::string_view text) {
    std::string line;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes and DEL become \xHH so that a message stays on one line; bytes from 0x80
        // up pass unchanged, so UTF-8 text survives.
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            line += escaped;
        } else {
            line += c;
        }
    }
    return line;
}

std::string number_text(double value) {
    std::ostringstream text;
    // The stream's default precision of six significant digits gives "65535" and "0.5", but
    // 10000000 prints as "1e+07".
    text << value;
    return text.str();
}

}  // namespace

CommandLine::CommandLine(std::string program, std::string description)
    : program_(std::move(program)), app_(std::move(description), program_) {
    // Unknown options are kept, not refused, so that their message can name the nearest known one.
    app_.allow_extras();
    app_.set_help_flag("-h,--help", "print this help and exit");
    app_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // CLI11's own help rendering goes through this formatter, so it always prints help() and
    // ignores the arguments CLI11 passes in.
    app_.formatter_fn([this](const CLI::App*, std::string, CLI::AppFormatMode) { return help(); });
}

bool CommandLine::help_asked() const {
    const CLI::Option* help = app_.get_help_ptr();
    return help != nullptr && help->count() > 0;
}

bool CommandLine::parse(const std::vector<std::string>& args, std::ostream& out) {
    args_ = args;
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them from the back
    // An unknown option is said first, as what follows it may only look wrong because of it; --help beats
    // any mistake.
    try {
        app_.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out << help();
        return false;
    } catch (const CLI::ParseError& error) {
        // The help flag may have been counted before CLI11 failed, so --help earlier on the line
        // still wins over the error.
        if (help_asked()) {
            out << help();
            return false;
        }
        // This throws on any leftover word, so a parse error reaches say() only when nothing was
        // left over.
        check_leftovers();
        throw UsageError(say(error));
    } catch (const UsageError&) {
        if (help_asked()) {
            out << help();
            return false;
        }
        check_leftovers();
        throw;
    }
    // A parse that succeeds can still have left extras, since allow_extras() keeps unknown words
    // instead of refusing them.
    check_leftovers();
    return true;
}

std::optional<int> CommandLine::parse_or_exit(const std::vector<std::string>& args, std::ostream& out,
                                              std::ostream& err) {
    try {
        // A false result means the help was written, so the program ends with status 0.
        if (!parse(args, out)) return 0;
    } catch (const UsageError& error) {
        err << error_line(error.what()) << "\n";
        return EXIT_USAGE;
    }
    return std::nullopt;
}

std::string CommandLine::error_line(std::string_view message) const {
    // one_line() runs over the whole text, so a control character anywhere in the message is
    // escaped as well.
    return one_line(program_ + ": " + std::string(message) + " (see " + program_ + " --help)");
}

void CommandLine::check_leftovers() const {
    const std::vector<std::string> leftovers = app_.remaining();
    // The first option-like leftover throws, so later unknown options are never reported.
    for (const std::string& word : leftovers) {
        if (!option_like(word)) continue;
        // "--nite=5" is reported as "--nite", without its value.
        const std::string name = word.substr(0, word.find('='));
        std::vector<std::string> known;
        for (const CLI::Option* option : app_.get_options()) {
            for (const std::string& short_name : option->get_snames()) known.push_back("-" + short_name);
            for (const std::string& long_name : option->get_lnames()) known.push_back("--" + long_name);
        }
        const std::string suggestion = nearest(name, known);
        throw UsageError("unknown option " + name +
                         (suggestion.empty() ? "" : " (did you mean " + suggestion + "?)"));
    }
    // Only plain words are left here, and the first one is reported: with no declared arguments it
    // reads "unexpected argument "x": PROGRAM takes options only".
    if (leftovers.empty()) return;
    const std::string form = arguments_form(app_);
    throw UsageError(
        "unexpected argument " + in_quotes(leftovers.front()) +
        (form.empty() ? ": " + program_ + " takes options only" : ": the arguments are " + form));
}

std::string CommandLine::spelled(const CLI::Option& option) const {
    if (option.get_positional()) return value_name(option);
    // Scanning from the end makes the last spelling on the line the one returned.
    for (auto word = args_.rbegin(); word != args_.rend(); ++word) {
        if (!option_like(*word)) continue;
        std::string name = word->substr(0, word->find('='));
        // option_like() guarantees at least two characters, so name[1] exists; "-ofile" is cut to
        // "-o", while "--output" stays whole.
        if (name[1] != '-') name = name.substr(0, 2);  // -ofile: -o with its value
        if (option.check_name(name)) return name;
    }
    // When the option never appears on the line, its first short name is preferred over its first
    // long name.
    if (!option.get_snames().empty()) return "-" + option.get_snames().front();
    return "--" + option.get_lnames().front();
}

std::string CommandLine::say(const CLI::ParseError& error) const {
    const std::string text = error.what();
    // "NAME: MESSAGE" from a check of the option NAME: the checks here word MESSAGE to follow the name.
    if (dynamic_cast<const CLI::ValidationError*>(&error)) {
        const auto colon = text.find(": ");
        if (colon != std::string::npos)
            if (const CLI::Option* option = app_.get_option_no_throw(text.substr(0, colon)))
                return spelled(*option) + " " + text.substr(colon + 2);
    }
    // The options that take a value take whatever follows them, so a value is missing only at the end.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) && !args_.empty()) {
        // Only the last argument is examined: for args {"--set"} the message is "--set needs a
        // value: TOKEN=VALUE", and any other mismatch falls through.
        const std::string last = args_.back().substr(0, args_.back().find('='));
        if (const CLI::Option* option = option_like(last) ? app_.get_option_no_throw(last) : nullptr)
            return last + " needs a value: " + value_name(*option);
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error)) {
        for (const CLI::Option* option : app_.get_options()) {
            // The first required option with no count, in declaration order, is the one reported;
            // a when_missing() message overrides the wording.
            if (!option->get_required() || option->count() > 0) continue;
            if (const auto message = missing_.find(option); message != missing_.end()) return message->second;
            // A required option that was left out reads like "--out FILE is required".
            if (!option->get_positional()) return label(*option) + " is required";
            std::string name = option->get_name(true);
            std::replace(name.begin(), name.end(), '_', ' ');
            return "no " + name + " given";
        }
    }
    // "Could not convert: NAME = VALUE": a value of the wrong type for an option without a check of its own.
    if (dynamic_cast<const CLI::ConversionError*>(&error) && text.starts_with("Could not convert: ")) {
        // "Could not convert: --scale = abc" becomes "--scale cannot take "abc"", with the option
        // named as the user spelled it.
        const std::string rest = text.substr(std::string_view("Could not convert: ").size());
        const auto equals = rest.find(" = ");
        if (equals != std::string::npos)
            if (const CLI::Option* option = app_.get_option_no_throw(rest.substr(0, equals)))
                return spelled(*option) + " cannot take " + in_quotes(rest.substr(equals + 3));
    }
    // Otherwise CLI11's text is used, with its first letter lowered so that it reads after
    // "PROGRAM: ".
    std::string message = text;
    if (!message.empty())
        message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    return message;
}

std::string CommandLine::help() const {
    std::string text;
    const std::string lead = "usage: ";
    if (usage_.empty()) {
        // The arguments, the options that must be given, and a mention of the others.
        std::string form = arguments_form(app_);
        bool optional = false;
        for (const CLI::Option* option : app_.get_options()) {
            // The help flag is skipped so that it alone never adds "[options]".
            if (option->get_positional() || option == app_.get_help_ptr()) continue;
            if (option->get_required())
                form += (form.empty() ? "" : " ") + label(*option);
            else
                optional = true;
        }
        text += lead + program_ + (form.empty() ? "" : " " + form) + (optional ? " [options]" : "") + "\n";
    } else {
        std::size_t width = 0;
        for (const auto& [form, what] : usage_) width = std::max(width, program_.size() + 1 + form.size());
        // The column is the 7 characters of "usage: " plus the longest "program form" plus 2:
        // program "gaugeview serve" (15) with longest form "CONFIG" (6) gives width 22 and column
        // 31.
        const std::size_t column = lead.size() + width + 2;
        for (std::size_t i = 0; i < usage_.size(); ++i) {
            const auto& [form, what] = usage_[i];
            std::string line = (i == 0 ? lead : std::string(lead.size(), ' ')) + program_ + " " + form;
            if (what.empty()) {
                text += line + "\n";
            } else if (column + 30 <= HELP_WIDTH) {
                // column - line.size() cannot underflow, because the width is the maximum over
                // every form.
                text += line + std::string(column - line.size(), ' ') + in_column(what, column);
            } else {
                text += line + "\n" + std::string(lead.size() + 4, ' ') + in_column(what, lead.size() + 4);
            }
        }
    }
    if (!app_.get_description().empty()) {
        text += "\n";
        for (const std::string& line : wrap(app_.get_description(), HELP_WIDTH)) text += line + "\n";
    }

    // The arguments first, then each group of options in the order of its first option, help last.
    const CLI::Option* help = app_.get_help_ptr();
    std::vector<std::pair<std::string, std::vector<const CLI::Option*>>> sections;
    // A section is looked up by its title and appended when new, so sections keep the order of
    // their first option.
    auto section = [&](const std::string& title) -> std::vector<const CLI::Option*>& {
        for (auto& [name, options] : sections)
            if (name == title) return options;
        return sections.emplace_back(title, std::vector<const CLI::Option*>{}).second;
    };
    for (const CLI::Option* option : app_.get_options()) {
        // Options with an empty group are left out of the help entirely.
        if (option == help || option->get_group().empty()) continue;
        if (option->get_positional())
            section("arguments").push_back(option);
        else
            section(option->get_group() == "Options" ? "options" : option->get_group()).push_back(option);
    }
    if (help != nullptr) section("options").push_back(help);
    std::size_t widest = 0;
    for (const auto& [title, options] : sections)
        for (const CLI::Option* option : options)
            if (label(*option).size() <= LONGEST_LABEL) widest = std::max(widest, label(*option).size());
    // Two spaces of indent, the widest label, then three spaces of gap: a widest label of 17
    // characters ("-o, --output FILE") puts descriptions at column 22.
    const std::size_t column = 2 + widest + 3;
    for (const auto& [title, options] : sections) {
        text += "\n" + title + ":\n";
        for (const CLI::Option* option : options) {
            const std::string line = "  " + label(*option);
            // The +1 keeps at least one space before the description; only labels left out of
            // `widest` are too long to fit.
            if (line.size() + 1 > column)
                text += line + "\n" + std::string(column, ' ');
            else
                text += line + std::string(column - line.size(), ' ');
            text += in_column(option->get_description(), column);
        }
    }
    if (const std::string footer = app_.get_footer(); !footer.empty()) {
        text += "\n";
        for (const std::string& line : wrap(footer, HELP_WIDTH)) text += line + "\n";
    }
    return text;
}

std::vector<CommandLine::Given> CommandLine::in_order() const {
    std::vector<Given> given;
    std::map<const CLI::Option*, std::size_t> taken;
    for (const CLI::Option* option : app_.parse_order()) {
        // parse_order() lists an option once for each time it was met, and the counter picks that
        // occurrence's result: "--in a -x --in b" yields in=a, x, in=b.
        const std::size_t index = taken[option]++;
        // The bound check skips occurrences that have no stored result.
        if (index < option->results().size()) given.push_back({option, option->results()[index]});
    }
    return given;
}

CLI::Validator whole_number(long long low, long long high) {
    // The range text is built once and captured by value into the check.
    const std::string range =
        "takes a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    return CLI::Validator(
        [=](std::string& value) -> std::string {
            long long number = 0;
            if (common::whole_number(value, number) != common::Number::ok || number < low || number > high)
                return range + ", not " + in_quotes(value);
            return "";
        },
        "", "whole number");
}

CLI::Validator real_number(double low, double high) {
    const std::string range = "takes a number from " + number_text(low) + " to " + number_text(high);
    return CLI::Validator(
        [=](std::string& value) -> std::string {
            double number = 0;
            // Writing the range check as a negation also refuses NaN, for which both comparisons
            // are false.
            if (!common::real_number(value, number) || !(number >= low && number <= high))
                return range + ", not " + in_quotes(value);
            return "";
        },
        "", "number");
}

CLI::Validator one_of(std::vector<std::string> words) {
    return CLI::Validator(
        [words](std::string& value) -> std::string {
            if (std::find(words.begin(), words.end(), value) != words.end()) return "";
            // A refused word lists every allowed word and, when one is close enough, suggests the
            // nearest.
            const std::string suggestion = nearest(value, words);
            return "must be " + listed(words) + ", not " + in_quotes(value) +
                   (suggestion.empty() ? "" : " (did you mean " + suggestion + "?)");
        },
        "", "one of");
}

CLI::Validator not_empty(std::string what) {
    return CLI::Validator(
        [what](std::string& value) -> std::string {
            return value.empty() ? "needs " + what + ", and it was given an empty one" : "";
        },
        "", "not empty");
}

CLI::Validator existing_file(std::string what) {
    return CLI::Validator(
        [what](std::string& value) -> std::string {
            std::error_code error;
            // The error_code overloads report a failing lookup as not found instead of throwing;
            // the UsageError thrown here starts with the path, not the option's name.
            if (std::filesystem::is_directory(value, error))
                throw UsageError(value + " is a folder, not a " + what);
            if (!std::filesystem::is_regular_file(value, error))
                throw UsageError(value + ": no such " + what);
            return "";
        },
        "", "existing file");
}

CLI::Validator existing_folder(std::string what) {
    return CLI::Validator(
        [what](std::string& value) -> std::string {
            std::error_code error;
            if (!std::filesystem::is_directory(value, error)) throw UsageError(value + ": no such " + what);
            return "";
        },
        "", "existing folder");
}

std::string nearest(std::string_view typed, const std::vector<std::string>& words) {
    // Of the words a few edits away, the one that starts most like what was typed; a word of two characters
    // is too short to be anything's slip.
    std::string best;
    // Starting best_distance at 4 means that only words within three edits can win.
    std::size_t best_prefix = 0, best_distance = 4;
    for (const std::string& word : words) {
        const std::size_t distance = common::edit_distance(typed, word);
        const std::size_t prefix = static_cast<std::size_t>(
            std::mismatch(typed.begin(), typed.end(), word.begin(), word.end()).first - typed.begin());
        // A longer common start beats a smaller distance, and ties on both keep the earlier word:
        // for "--nite", "--night" shares "--ni" and beats a closer word that starts differently.
        if (word.size() > 2 && distance < 4 &&
            (prefix > best_prefix || (prefix == best_prefix && distance < best_distance)))
            best = word, best_prefix = prefix, best_distance = distance;
    }
    return best;
}

}  // namespace cli
