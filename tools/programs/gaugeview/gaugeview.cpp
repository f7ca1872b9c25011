#include "gaugeview.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "areas.h"
#include "artwork/bitmap.h"
#include "expectation.h"
#include "framework/icon.h"
#include "framework/moving_image.h"
#include "framework/needle.h"
#include "framework/string_element.h"
#include "host/calls/mouse_list.h"
#include "host/isolation/pointer_checks.h"
#include "host/loader/module.h"
#if defined(__EMSCRIPTEN__)
#include "host/loader/linked_module.h"
#endif
#include "host/render/png.h"
#include "host/render/printable.h"
#include "host/render/render.h"
#include "panel_scenario.h"
#include "steps.h"
#include "tools/common/cli.h"
#include "tools/common/text.h"

namespace gaugeview {
namespace {

namespace fs = std::filesystem;
using standin::Gauge;
using standin::Host;
using standin::Module;
using standin::printable;

// A scenario is a page of commands; anything much larger is no scenario.
constexpr std::uintmax_t MAX_SCENARIO_SIZE = 1 << 20;

// A failure of the module, the gauge, or a file; the text is the whole message.
class Failure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Options {
    std::string module_path;
    std::optional<std::string> title;
    std::vector<Step> steps;     // from --set, --var, --click and --updates, in the order given
    bool updates_given = false;  // without --updates, one update follows the other steps
    std::optional<std::string> output;
    std::optional<std::string> root;  // the simulator's folder, where the gauges' sound files are
    std::optional<std::string> scenario;
    std::optional<std::string> bitmaps;
    bool night = false;
    bool areas = false;
    std::vector<Step> hovers;  // pixels to report the cursor of, after the steps
};

// The command line's arguments and options, read into `options` by parse().
class Arguments {
  public:
    Arguments() {
        command_.usage({
            {"MODULE.gau", "list its gauges and bitmaps"},
            {"MODULE.gau [TITLE] [STEPS] [-o OUT.png]", "render one state of a gauge"},
            {"MODULE.gau [TITLE] --scenario FILE [-o DIR]", "render a PNG per snapshot"},
            {"serve PANEL_CONFIG --gauges DIR [options]", "the panel live in a browser"},
            {"worker PANEL_CONFIG --gauges DIR", "a panel for the workbench's server"},
            {"panel PANEL_CONFIG --gauges DIR --scenario FILE", "a scenario run against a whole panel"},
        });
        command_.footer(
            "A scenario has one command a line: set TOKEN=VALUE, var NAME=INTEGER, click X,Y, update [N], "
            "light day|night, snapshot NAME (writes DIR/NAME.png); '#' starts a comment.\n"
            "expect lines check what the host sees: expect value|angle|text ELEMENT = ..., expect [not] "
            "hidden "
            "ELEMENT..., expect keys EVENT [x N], ... | none, expect sound played [x N] | none (see the "
            "README). "
            "ELEMENT is a number in drawing order, as the listing prints it. A line that fails says what was "
            "seen instead; the scenario runs to its end, then gaugeview exits 1.\n"
            "A click that reaches a mouse area, and each --updates or update step, says which key events the "
            "gauge sent and whether the click sound it asked for played (its WAV file is read from the "
            "simulator's folder, --root; nothing is played aloud). A host variable set that the gauge never "
            "read is warned of.\n"
            "gaugeview serve --help and gaugeview worker --help tell about those two commands.");
        CLI::App& app = command_.app();
        app.add_option("module", module_, "a shipped .gau module, or a .so module of the test build")
            ->type_name("MODULE.gau")
            ->required();
        title_option_ = app.add_option("title", title_,
                                       "the gauge, by its title; may be left out when the module has one")
                            ->type_name("TITLE");

        const std::string steps = "steps, carried out in the order given after install and initialize";
        set_ = app.add_option("--set", "host variable TOKEN reads VALUE (e.g. --set 350=0.1)")
                   ->type_name("TOKEN=VALUE")
                   ->take_all()
                   ->group(steps);
        var_ = app.add_option("--var", "the panel sets the gauge's named variable NAME (e.g. --var oat_on=1)")
                   ->type_name("NAME=INTEGER")
                   ->take_all()
                   ->group(steps);
        click_ = app.add_option("--click", "a left click at a pixel of the gauge's background")
                     ->type_name("X,Y")
                     ->take_all()
                     ->group(steps);
        updates_ =
            app.add_option("--updates",
                           "N update cycles (update, generate, draw) where the option stands; without it, "
                           "one after the other steps; the host's tick counter (host variable 1) moves on "
                           "by one before each")
                ->type_name("N")
                ->take_all()
                ->check(cli::whole_number(0, std::numeric_limits<std::int64_t>::max()))
                ->group(steps);
        app.add_flag("--night", night_, "draw as at night: elements not marked DRAW_BRIGHT are dimmed")
            ->group(steps);
        app.add_flag("--areas", areas_,
                     "outline every clickable area, labelled with its cursor (also with --scenario)")
            ->group(steps);
        hover_ =
            app.add_option("--hover",
                           "then print the cursor and help id the host shows over that pixel (no picture is "
                           "written unless -o or --areas asks for one)")
                ->type_name("X,Y")
                ->take_all()
                ->group(steps);

        output_ = app.add_option("-o,--output", output_value_,
                                 "the picture to write (default: the title as a file name); with --scenario, "
                                 "the folder of the snapshots (default: .)")
                      ->type_name("FILE")
                      ->check(cli::not_empty("a file name"));
        scenario_ = app.add_option("--scenario", scenario_value_,
                                   "runs the scenario FILE instead of steps: one PNG per snapshot")
                        ->type_name("FILE")
                        ->check(cli::not_empty("a file name"));
        bitmaps_ = app.add_option("--bitmaps", bitmaps_value_,
                                  "for a .so module of the test build: the folder of its NNNN.bmp files")
                       ->type_name("DIR")
                       ->check(cli::existing_folder("folder of bitmaps"));
        root_ = app.add_option("--root", root_value_,
                               "the simulator's folder, in which the gauges find their sound files (default: "
                               "the folder above the module's, as Gauges/ lies in the simulator's)")
                    ->type_name("DIR")
                    ->check(cli::existing_folder("folder"));
    }

    const cli::CommandLine& command() const { return command_; }

    // Reads the command line; false when it asked for --help, which is then written to `out`. Throws a
    // cli::UsageError for anything the command line gets wrong.
    bool parse(const std::vector<std::string>& args, Options& options, std::ostream& out) {
        if (!command_.parse(args, out)) return false;
        options.module_path = module_;
        if (title_option_->count() > 0) options.title = title_;
        try {
            for (const auto& [option, value] : command_.in_order()) {
                if (option == set_) options.steps.push_back(parse_set(value));
                if (option == var_) options.steps.push_back(parse_var(value));
                if (option == click_) options.steps.push_back(parse_click(value));
                if (option == hover_) options.hovers.push_back(parse_click(value, "hover"));
                if (option == updates_)
                    options.steps.push_back(
                        {.kind = Step::Kind::update, .count = parse_count(value, "--updates")});
            }
        } catch (const UsageError& error) {
            throw cli::UsageError(error.what());
        }
        options.updates_given = updates_->count() > 0;
        if (output_->count() > 0) options.output = output_value_;
        if (root_->count() > 0) options.root = root_value_;
        if (scenario_->count() > 0) options.scenario = scenario_value_;
        if (bitmaps_->count() > 0) options.bitmaps = bitmaps_value_;
        options.night = night_;
        options.areas = areas_;

        if (options.scenario && (!options.steps.empty() || options.night || !options.hovers.empty()))
            throw cli::UsageError(
                "--scenario runs its own steps; leave out --set, --var, --click, --updates, --night and "
                "--hover");
        const bool shared_object = common::lower(fs::path(options.module_path).extension().string()) == ".so";
        if (shared_object && !options.bitmaps)
            throw cli::UsageError(options.module_path +
                                  ": a .so module needs --bitmaps DIR, the folder of its bitmaps");
        if (!shared_object && options.bitmaps)
            throw cli::UsageError("--bitmaps is for .so modules; a .gau carries its own bitmaps");
        if (!options.scenario && options.output &&
            common::lower(fs::path(*options.output).extension().string()) != ".png")
            throw cli::UsageError(command_.spelled(*output_) + " " + *options.output +
                                  ": the picture is written as PNG, so its name must end in .png");
        return true;
    }

  private:
    cli::CommandLine command_{"gaugeview", "Shows a gauge as the simulator's panel would, from its module."};
    std::string module_, title_, output_value_, scenario_value_, bitmaps_value_, root_value_;
    bool night_ = false, areas_ = false;
    CLI::Option *title_option_, *set_, *var_, *click_, *hover_, *updates_, *output_, *scenario_, *bitmaps_,
        *root_;
};

// The loaders' messages start with the path, which ours already gives.
std::string without_path(const std::string& path, std::string text) {
    if (text.starts_with(path + ": ")) text.erase(0, path.size() + 2);
    return text;
}

// The host's loader for the file: a shipped .gau, or the test build's .so with its bitmaps beside.
std::unique_ptr<standin::ModuleImage> open_image(const Options& options) {
    const std::string& path = options.module_path;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error)) || !fs::exists(path, error))
        throw Failure(path + ": no such file");
    if (fs::is_directory(path, error)) throw Failure(path + " is a folder, not a gauge module");
    // Nothing is read from a FIFO or a device, nor from a file far larger than any module.
    if (std::string reason = standin::unreadable_file_reason(path); !reason.empty())
        throw Failure(path + " " + reason);
    const std::string extension = common::lower(fs::path(path).extension().string());
    if (extension != ".gau" && extension != ".so")
        throw Failure(path + " is not a gauge module: expected a .gau file (or a .so of the test build)");
    try {
#if defined(__EMSCRIPTEN__)
        // The browser build runs the module of that name linked into it, not the file's code.
        return standin::open_linked_module(fs::path(path).stem().string());
#else
        if (extension == ".gau") return standin::open_gau(path);
        return standin::open_shared_object(path, *options.bitmaps);
#endif
    } catch (const Failure&) {
        throw;
    } catch (const std::exception& error) {
        throw Failure(path + " is not a gauge module (" + without_path(path, error.what()) + ")");
    }
}

std::unique_ptr<Module> load_module(Host& host, const Options& options) {
    auto image = open_image(options);
    std::unique_ptr<Module> module;
    try {
        module = std::make_unique<Module>(host, std::move(image));
    } catch (const std::exception& error) {
        throw Failure(options.module_path + " is not a gauge module (" +
                      without_path(options.module_path, error.what()) + ")");
    }
    try {
        module->start();
    } catch (const standin::ModuleFault&) {
        throw;
    } catch (const std::exception& error) {
        throw Failure(options.module_path + ": " + without_path(options.module_path, error.what()));
    }
    return module;
}

std::string kind_name(std::int32_t kind, bool plural) {
    std::string name = standin::element_kind_name(kind);
    if (kind != gauge::ELEMENT_STATIC && kind != gauge::ELEMENT_NEEDLE && kind != gauge::ELEMENT_STRING &&
        kind != gauge::ELEMENT_ICON && kind != gauge::ELEMENT_MOVING)
        return plural ? "elements of an unknown kind" : "element of an unknown kind";
    return plural ? name + "s" : name;
}

// A version-610 gauge hands its list over only when it is installed, so each gauge is installed for a
// moment and killed again; a version-700 list is named in the header.
void list_mouse_lists(Module& module, std::ostream& out) {
    const auto headers = module.gauge_headers();
    for (std::size_t index = 0; index < headers.size(); ++index) {
        const std::string title = Module::title_of(headers[index], index);
        try {
            auto gauge = module.gauge(index);
            gauge.install();
            if (const gauge::MouseRect* list = gauge.mouse_list()) {
                out << "mouse list of \"" << printable(title) << "\":\n";
                list_mouse_rows(list, out);
            } else {
                out << "\"" << printable(title) << "\" has no mouse list\n";
            }
            gauge.kill();
        } catch (const standin::ModuleFault&) {
            throw;
        } catch (const std::exception& error) {
            // The listing shows what it can; rendering the gauge gives the same reason as its error.
            out << "\"" << printable(title)
                << "\": its mouse list is unknown, as the gauge does not install: " << printable(error.what())
                << "\n";
        }
    }
}

// One element as the listing names it, by its place in drawing order, the number scenarios' expect lines
// take: "element 3: needle, bitmap 8192 at 126,127, names host variable 350, bright". drawing_order has
// checked that the whole record lies in the module's memory.
std::string element_row(const standin::ElementHeader* element, std::size_t index) {
    std::ostringstream row;
    row << "element " << index << ": " << kind_name(element->kind, false);
    if (element->bitmap_id != gauge::NO_BITMAP) row << ", bitmap " << element->bitmap_id;
    row << " at " << element->position.x << "," << element->position.y;
    std::vector<std::int32_t> tokens;
    switch (element->kind) {
        case gauge::ELEMENT_NEEDLE:
            tokens = {reinterpret_cast<const gauge::NeedleElement*>(element)->source_var.token_id};
            break;
        case gauge::ELEMENT_ICON:
            tokens = {reinterpret_cast<const gauge::IconElement*>(element)->source_var.token_id};
            break;
        case gauge::ELEMENT_STRING: {
            const auto* text = reinterpret_cast<const gauge::StringElement*>(element);
            row << ", " << text->char_count << " characters";
            tokens = {text->source_var[0].token_id};
            break;
        }
        case gauge::ELEMENT_MOVING: {
            const auto* moving = reinterpret_cast<const gauge::MovingImageElement*>(element);
            row << ", two values (x, y)";
            tokens = {moving->source_var_x.token_id, moving->source_var_y.token_id};
            break;
        }
        default:
            break;
    }
    std::erase(tokens, 0);
    if (!tokens.empty()) row << ", names host variable " << tokens.front();
    if (tokens.size() > 1) row << " and " << tokens.back();
    if ((element->draw_flags & gauge::DRAW_BRIGHT) != 0) row << ", bright";
    if ((element->draw_flags & gauge::DRAW_HIDDEN) != 0) row << ", hidden";
    return row.str();
}

// The listing reads the records; it installs each gauge only to learn its mouse list. It is written out
// only once it is whole, so that a module that breaks down half-way gives its error alone.
void list_module(Module& module, const std::string& path, std::ostream& out) {
    std::ostringstream text;
    const auto headers = module.gauge_headers();
    if (headers.empty())
        text << printable(path) << ": no gauges (the module's gauge_table is empty)\n";
    else
        text << printable(path) << ": " << headers.size() << (headers.size() == 1 ? " gauge" : " gauges")
             << "\n";
    // bitmap id -> (gauge title, element kind) -> how many elements draw it
    std::map<std::int32_t, std::map<std::pair<std::string, std::int32_t>, int>> users;
    for (std::size_t index = 0; index < headers.size(); ++index) {
        standin::GaugeHeader* header = headers[index];
        const std::string title = Module::title_of(header, index);
        std::vector<standin::ElementHeader*> elements;
        try {
            elements = standin::drawing_order(
                standin::module_record(header->element_list, "the GaugeHeader's element_list"));
        } catch (const std::exception& error) {
            throw Failure("gauge \"" + title + "\": " + error.what());
        }
        std::string size = "no background bitmap";
        if (auto background = module.image().load_bitmap(elements.front()->bitmap_id))
            size = std::to_string(background->width) + " x " + std::to_string(background->height) + " pixels";
        text << "  \"" << printable(title) << "\": header version " << header->version << ", " << size << " ("
             << header->size_x_mm << " mm wide), " << elements.size() << " elements\n";
        for (std::size_t place = 0; place < elements.size(); ++place)
            text << "    " << element_row(elements[place], place) << "\n";
        for (const standin::ElementHeader* element : elements)
            if (element->bitmap_id != gauge::NO_BITMAP) ++users[element->bitmap_id][{title, element->kind}];
    }
    // Every bitmap the module carries, and any an element names that it lacks.
    std::set<std::int32_t> ids;
    for (std::int32_t id : module.image().bitmap_ids()) ids.insert(id);
    for (const auto& [id, uses] : users) ids.insert(id);
    struct Row {
        std::int32_t id;
        std::string size, by;
    };
    std::vector<Row> rows;
    for (std::int32_t id : ids) {
        std::ostringstream size;
        if (auto bitmap = module.image().load_bitmap(id))
            size << bitmap->width << " x " << bitmap->height << ", " << bitmap->bits_per_pixel << " bits";
        else
            size << "missing from the module";
        std::string by;
        for (const auto& [use, count] : users[id]) {
            by += by.empty() ? "" : "; ";
            by += (count == 1 ? "" : std::to_string(count) + " ") + kind_name(use.second, count > 1);
            if (headers.size() > 1) by += " of \"" + printable(use.first) + "\"";
        }
        if (by.empty()) by = "drawn by no element";
        rows.push_back({id, size.str(), by});
    }
    // Columns at least two spaces apart, however long a cell.
    std::size_t size_width = 20;
    for (const Row& row : rows) size_width = std::max(size_width, row.size.size());
    text << (rows.empty() ? "bitmaps: none\n" : "bitmaps:\n");
    for (const Row& row : rows)
        text << "  " << std::setw(5) << row.id << "  " << std::left
             << std::setw(static_cast<int>(size_width + 2)) << row.size << std::right << row.by << "\n";
    list_mouse_lists(module, text);
    if (auto version = module.image().version_info()) {
        const auto& number = version->file_version;
        text << "version " << number[0] << "." << number[1] << "." << number[2] << "." << number[3];
        if (auto description = version->string("FileDescription"))
            text << ", \"" << printable(*description) << "\"";
        text << "\n";
    }
    out << text.str();
}

std::string file_name_for(const std::string& title) {
    std::string name;
    for (char c : title) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (!name.empty() && name.back() != '-')
            name += '-';
    }
    while (!name.empty() && name.back() == '-') name.pop_back();
    return (name.empty() ? "gauge" : name) + ".png";
}

// One gauge of the module, installed and initialised, driven step by step.
class Session {
  public:
    Session(Module& module, Host& host, const std::optional<std::string>& title)
        : host_(host), gauge_(pick(module, title)), expectations_(host, gauge_), title_(gauge_.title()) {
        begin_activity();
        gauge_.install();
        gauge_.initialize();
        collect_key_events();
    }
    ~Session() {
        if (!gauge_.installed()) return;
        try {
            gauge_.kill();
        } catch (const std::exception&) {
            // Only reached while another error is on its way out; that one is reported.
        }
    }

    const std::string& title() const { return title_; }

    // Kills the gauge, as the host does when the panel closes; what the gauge does wrong there is reported.
    void finish() { gauge_.kill(); }

    // Checks what can only be checked once the gauge is installed, before any step runs, so that a bad
    // step leaves no half-finished output.
    void check(const std::vector<Step>& steps, const std::string& pixel_use = "the click") const {
        const auto [width, height] = gauge_.size();
        for (const Step& step : steps) {
            if (step.kind == Step::Kind::click && (width <= 0 || height <= 0))
                throw Failure(step.where + "the gauge has no background picture, so " + pixel_use + " at " +
                              std::to_string(step.x) + "," + std::to_string(step.y) +
                              " has no pixel to go to");
            if (step.kind == Step::Kind::click &&
                (step.x < 0 || step.y < 0 || step.x >= width || step.y >= height))
                throw Failure(step.where + pixel_use + " at " + std::to_string(step.x) + "," +
                              std::to_string(step.y) + " is outside the gauge, which is " +
                              std::to_string(width) + " x " + std::to_string(height) +
                              " pixels (x from 0 to " + std::to_string(width - 1) + ", y from 0 to " +
                              std::to_string(height - 1) + ")");
            if (step.kind == Step::Kind::set_var && !host_.has_named_var(step.name))
                throw Failure(step.where + "the gauge registers no named variable \"" + step.name +
                              "\" (it has " + registered_names() + ")");
            if (step.kind == Step::Kind::expect)
                if (std::string problem = expectations_.problem(step.expectation); !problem.empty())
                    throw Failure(step.where + problem);
        }
    }

    // Carries out a step; a snapshot's picture is handed to `keep`.
    template <class Keep>
    void apply(const Step& step, std::ostream& out, Keep&& keep) {
        switch (step.kind) {
            case Step::Kind::set_token:
                host_.set_token(step.token, step.value);
                tokens_set_.emplace(step.token, step);
                break;
            case Step::Kind::set_var:
                host_.set_named_var(step.name, step.number);
                break;
            case Step::Kind::click: {
                begin_activity();
                const bool hit = gauge_.click(step.x, step.y);
                collect_key_events();
                if (!hit) {
                    out << step.where << "note: the click at " << step.x << "," << step.y
                        << " hit no mouse area of the gauge\n";
                    break;
                }
                out << step.where << "click " << step.x << "," << step.y << activity() << "\n";
                break;
            }
            case Step::Kind::update: {
                begin_activity();
                for (std::int64_t i = 0; i < step.count; ++i) cycle();
                const std::int64_t first = updates_run_ + 1;
                updates_run_ += std::min(step.count, std::numeric_limits<std::int64_t>::max() - updates_run_);
                if (const std::string done = activity(); !done.empty())
                    out << step.where
                        << (step.count == 1
                                ? "update " + std::to_string(first)
                                : "updates " + std::to_string(first) + " to " + std::to_string(updates_run_))
                        << done << "\n";
                break;
            }
            case Step::Kind::light:
                light_ = step.night ? standin::Light::night : standin::Light::day;
                break;
            case Step::Kind::snapshot:
                keep(step.name, picture());
                break;
            case Step::Kind::expect:
                collect_key_events();
                ++expectations_checked_;
                if (std::string failure = expectations_.check(step.expectation); !failure.empty())
                    failed_.push_back(step.where + failure);
                break;
        }
    }

    // How many expectations were checked, and "FILE:LINE: expected ..., got ..." for each that failed.
    std::size_t expectations_checked() const { return expectations_checked_; }
    const std::vector<std::string>& failed() const { return failed_; }

    // What the gauge did as it was installed, said once the steps are known to be good: the key events it
    // sent, and each sound it asked for that cannot be played, with why.
    void report_install(std::ostream& out) {
        const auto& calls = host_.sound().calls();
        for (std::size_t i = sound_mark_; i < calls.size(); ++i)
            if (calls[i].operation == "sound_load" && calls[i].result != 1)
                out << "note: the gauge's sound \"" << printable(calls[i].path)
                    << "\" did not load: " << printable(why_not(calls[i])) << "\n";
        if (key_runs_.any()) out << "install: key events " << key_runs_.text() << "\n";
    }

    // A warning for each host variable the steps set that the gauge never read in the run, with the
    // variables it did read: "warning: --set 99999=5: the gauge read no host variable 99999 in this run;
    // it read 350".
    void warn_of_unread(std::ostream& err) const {
        const std::set<std::int32_t>& read = host_.tokens_read();
        std::string names;
        std::size_t named = 0;
        for (std::int32_t token : read) {
            if (++named > 20) {
                names += ", and " + std::to_string(read.size() - 20) + " more";
                break;
            }
            const bool last = named == read.size();
            names += (named == 1 ? "" : last ? " and " : ", ") + std::to_string(token);
        }
        for (const auto& [token, step] : tokens_set_) {
            if (read.contains(token)) continue;
            const bool command_line = step.where.empty();
            err << (command_line ? "gaugeview: " : printable(step.where))
                << "warning: " << (command_line ? "--set " : "set ") << token << "=" << shortest(step.value)
                << ": the gauge read no host variable " << token << " in this run; it read "
                << (names.empty() ? "none" : names) << "\n";
        }
    }

    // One update cycle as the host runs it; the host's tick counter moves on by one before each.
    void cycle() {
        host_.advance_tick();
        gauge_.update();
        gauge_.generate(0);
        gauge_.draw();
        collect_key_events();
    }

    // What the gauge looks like now: drawn again, so that a snapshot before any update shows the gauge
    // as installed.
    standin::Picture picture() {
        gauge_.draw();
        standin::Picture picture = standin::render(host_, gauge_, light_);
        if (areas_) draw_areas(picture, gauge_.mouse_list());
        return picture;
    }

    void set_light(standin::Light light) { light_ = light; }
    void show_areas(bool areas) { areas_ = areas; }

    // The cursor and help id the host shows over a pixel, as one line.
    void report_hover(const Step& at, std::ostream& out) const {
        const standin::Hover shown = gauge_.hover(at.x, at.y);
        out << "at " << at.x << "," << at.y << ": " << standin::cursor_name(shown.cursor) << ", help id "
            << shown.help_id;
        if (shown.row != nullptr)
            out << ", row " << (shown.row - gauge_.mouse_list()) << " (a click calls its handler)";
        else
            out << ", no clickable area";
        out << "\n";
    }

  private:
    static Gauge pick(Module& module, const std::optional<std::string>& title) {
        if (title) {
            const auto titles = module.titles();
            const auto found = std::find(titles.begin(), titles.end(), *title);
            if (found == titles.end())
                throw Failure(module.image().path() + " has no gauge \"" + *title + "\"; its gauges are " +
                              module.quoted_titles());
            return module.gauge(static_cast<std::size_t>(found - titles.begin()));
        }
        const std::size_t count = module.gauge_headers().size();
        if (count == 0) throw Failure(module.image().path() + " has no gauges: its gauge_table is empty");
        if (count != 1)
            throw UsageError(module.image().path() +
                             " has several gauges; name one: " + module.quoted_titles());
        return module.gauge(std::size_t{0});
    }

    // Why a load or play of the sound library failed: what the stand-in found, when it reads the files.
    static std::string why_not(const standin::SoundCall& call) {
        return call.note.empty() ? "the sound library refused it" : call.note;
    }

    // A step that the gauge may answer with key events and sounds starts.
    void begin_activity() {
        sound_mark_ = host_.sound().calls().size();
        key_runs_.clear();
    }

    // What the gauge did in the step, as the end of its line: ": key events 65834 (value 0) x 3; the click
    // sound played". Sounds are said only where the gauge asked the library to play one; empty when the
    // gauge did nothing of the kind.
    std::string activity() const {
        std::vector<std::string> parts;
        if (key_runs_.any()) parts.push_back("key events " + key_runs_.text());
        const auto& calls = host_.sound().calls();
        std::uint64_t played = 0, failed = 0;
        std::string why;
        for (std::size_t i = sound_mark_; i < calls.size(); ++i) {
            const standin::SoundCall& call = calls[i];
            const bool play = call.operation == "sound_play";
            if (play) ++(call.result != 0 ? played : failed);
            if ((play && call.result == 0) || (call.operation == "sound_load" && call.result != 1))
                why = why_not(call);
        }
        auto times = [](std::uint64_t count) { return count == 1 ? "" : " x " + std::to_string(count); };
        if (played != 0 && failed == 0) parts.push_back("the click sound played" + times(played));
        if (played != 0 && failed != 0)
            parts.push_back("the click sound played" + times(played) + " and did not play" + times(failed) +
                            ": " + why);
        if (played == 0 && failed != 0)
            parts.push_back("the click sound did not play" + times(failed) + ": " + why);
        std::string text;
        for (const std::string& part : parts) text += (text.empty() ? ": " : "; ") + part;
        return printable(text);
    }

    // Takes the key events the host holds into runs, for the steps' reports and the expectations, so that
    // the host's log does not grow with the length of a run.
    void collect_key_events() {
        for (const auto& event : host_.key_events()) {
            key_runs_.add(event);
            expectations_.saw_key_event(event);
        }
        host_.clear_key_events();
    }

    std::string registered_names() const {
        std::string text;
        for (const std::string& name : host_.named_var_names())
            text += (text.empty() ? "\"" : ", \"") + name + "\"";
        return text.empty() ? "none" : text;
    }

    Host& host_;
    Gauge gauge_;
    ExpectationChecker expectations_;
    std::string title_;
    standin::Light light_ = standin::Light::day;
    bool areas_ = false;
    KeyRuns key_runs_;            // since the step began
    std::size_t sound_mark_ = 0;  // the sound library's calls before the step
    std::int64_t updates_run_ = 0;
    std::map<std::int32_t, Step> tokens_set_;  // each host variable set, by its first step
    std::size_t expectations_checked_ = 0;
    std::vector<std::string> failed_;
};

void write_picture(const standin::Picture& picture, const std::string& path, std::ostream& out) {
    standin::write_png(picture, path);
    out << "wrote " << printable(path) << " (" << picture.width << " x " << picture.height << ")\n";
}

// Refuses an output that cannot be written before the gauge runs: a folder, or a file in a folder that is
// not there.
void check_output_file(const std::string& path) {
    std::error_code error;
    if (fs::is_directory(path, error)) throw Failure("cannot write " + path + ": it is a folder");
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty() && !fs::is_directory(parent, error))
        throw Failure("cannot write " + path + ": there is no folder " + parent.string());
}

int render_one(Module& module, Host& host, const Options& options, std::ostream& out, std::ostream& err) {
    if (options.output) check_output_file(*options.output);
    Session session(module, host, options.title);
    const bool picture_wanted = options.hovers.empty() || options.output || options.areas;
    const std::string output = options.output.value_or(file_name_for(session.title()));
    if (picture_wanted && !options.output) check_output_file(output);
    session.check(options.steps);
    session.check(options.hovers, "--hover");
    session.report_install(out);
    if (options.night) session.set_light(standin::Light::night);
    session.show_areas(options.areas);
    std::vector<Step> steps = options.steps;
    if (!options.updates_given) steps.push_back({.kind = Step::Kind::update, .count = 1});
    for (const Step& step : steps) session.apply(step, out, [](const std::string&, standin::Picture) {});
    for (const Step& at : options.hovers) session.report_hover(at, out);
    std::optional<standin::Picture> picture;
    if (picture_wanted) picture = session.picture();
    session.finish();
    if (picture) write_picture(*picture, output, out);
    session.warn_of_unread(err);
    return EXIT_OK;
}

std::string read_scenario(const std::string& path) {
    std::error_code error;
    if (!fs::exists(path, error)) throw Failure(path + ": no such scenario file");
    if (fs::is_directory(path, error)) throw Failure(path + " is a folder, not a scenario file");
    if (std::string reason = standin::unreadable_file_reason(path, MAX_SCENARIO_SIZE); !reason.empty())
        throw Failure(path + " " + reason);
    std::ifstream file(path, std::ios::binary);
    if (!file) throw Failure(path + ": cannot be read");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs every step, expectations that fail included, and reports each failure as it comes; the result is
// EXIT_FAILED when any failed.
int run_scenario(Module& module, Host& host, const Options& options, std::ostream& out, std::ostream& err) {
    const std::string& path = *options.scenario;
    const auto steps = parse_scenario(read_scenario(path), path);

    const fs::path folder = options.output.value_or(".");
    std::error_code error;
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder))
        throw Failure(folder.string() + ": cannot make this folder for the snapshots");

    Session session(module, host, options.title);
    session.check(steps);
    session.report_install(out);
    session.show_areas(options.areas);
    std::size_t reported = 0;
    for (const Step& step : steps) {
        session.apply(step, out, [&](const std::string& name, const standin::Picture& picture) {
            try {
                write_picture(picture, (folder / (name + ".png")).string(), out);
            } catch (const std::exception& error) {
                throw Failure(step.where + error.what());
            }
        });
        if (step.kind == Step::Kind::expect && session.failed().size() > reported) {
            err << printable(session.failed().back()) << "\n";
            ++reported;
        }
    }
    session.finish();
    session.warn_of_unread(err);
    const std::size_t checked = session.expectations_checked();
    if (reported != 0) {
        err << "gaugeview: " << printable(path) << ": " << reported << " of " << checked
            << (checked == 1 ? " expectation" : " expectations") << " failed\n";
        return EXIT_FAILED;
    }
    if (checked != 0)
        out << printable(path) << ": "
            << (checked == 1 ? "the expectation" : "all " + std::to_string(checked) + " expectations")
            << " held\n";
    return EXIT_OK;
}

// One line of printable text, however the message came to hold bytes from a file.
std::string one_line(const std::string& text) {
    return printable(text);
}

}  // namespace

int run_gaugeview(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Arguments arguments;
    try {
        if (!args.empty() && args.front() == "panel") return run_panel_scenario(args, out, err);
        Options options;
        if (!arguments.parse(args, options, out)) return EXIT_OK;
        Host host;
        host.set_call_log_limit(0);  // a long run keeps no log
        // The simulator finds a module in its Gauges folder, and the sounds from its own folder above.
        host.sound().read_files_in(options.root
                                       ? fs::path(*options.root)
                                       : fs::absolute(options.module_path).parent_path().parent_path());
        auto module = load_module(host, options);
        const bool listing = !options.title && options.steps.empty() && !options.output &&
                             !options.scenario && !options.night && !options.areas && options.hovers.empty();
        if (listing) {
            list_module(*module, options.module_path, out);
            return EXIT_OK;
        }
        return options.scenario ? run_scenario(*module, host, options, out, err)
                                : render_one(*module, host, options, out, err);
    } catch (const cli::UsageError& error) {
        err << one_line(arguments.command().error_line(error.what())) << "\n";
        return EXIT_USAGE;
    } catch (const UsageError& error) {
        err << "gaugeview: " << one_line(error.what()) << "\n";
        return EXIT_USAGE;
    } catch (const standin::ModuleFault& fault) {
        err << "gaugeview: " << one_line(fault.what()) << "\n";
        return EXIT_FAILED;
    } catch (const standin::HostError& error) {
        err << "gaugeview: the gauge broke the host's rules: " << one_line(error.what()) << "\n";
        return EXIT_FAILED;
    } catch (const std::exception& error) {
        err << "gaugeview: " << one_line(error.what()) << "\n";
        return EXIT_FAILED;
    }
}

std::string module_named(const std::vector<std::string>& args) {
    try {
        Arguments arguments;
        Options options;
        std::ostringstream help;
        if (arguments.parse(args, options, help)) return options.module_path;
    } catch (const std::exception&) {
        // A command line that names no module, or not clearly.
    }
    return "the module";
}

}  // namespace gaugeview
