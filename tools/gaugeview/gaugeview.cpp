#include "gaugeview.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "areas.h"
#include "host/module.h"
#include "host/mouse_list.h"
#include "host/png.h"
#include "host/render.h"
#include "steps.h"

namespace gaugeview {
namespace {

namespace fs = std::filesystem;
using standin::Gauge;
using standin::Host;
using standin::Module;

// Printed only for -h or --help; error messages point here through "(see gaugeview --help)".
constexpr const char* USAGE =
    "usage: gaugeview MODULE.gau                                    list its gauges and bitmaps\n"
    "       gaugeview MODULE.gau [TITLE] [STEPS] [-o OUT.png]       render one state of a gauge\n"
    "       gaugeview MODULE.gau [TITLE] --scenario FILE [-o DIR]   render a PNG per snapshot\n"
    "steps, carried out in the order given after install and initialize:\n"
    "  --set TOKEN=VALUE   host variable TOKEN reads VALUE (e.g. --set 350=0.1)\n"
    "  --var NAME=INTEGER  the panel sets the gauge's named variable NAME (e.g. --var oat_on=1)\n"
    "  --click X,Y         a left click at a pixel of the gauge's background\n"
    "  --updates N         then N update cycles (update, generate, draw); default 1, 0 draws only;\n"
    "                      the host's tick counter (host variable 1) moves on by one before each\n"
    "  --night             draw as at night: elements not marked DRAW_BRIGHT are dimmed\n"
    "  --areas             outline every clickable area, labelled with its cursor (also in scenarios)\n"
    "  --hover X,Y         print the cursor and help id the host shows over that pixel (no picture\n"
    "                      is written unless -o or --areas asks for one)\n"
    "TITLE may be left out when the module has one gauge; -o defaults to the title as a file name.\n"
    "A scenario has one command a line: set TOKEN=VALUE, var NAME=INTEGER, click X,Y, update [N],\n"
    "light day|night, snapshot NAME (writes DIR/NAME.png, DIR defaults to .); '#' starts a comment.\n"
    "Each click that reaches a mouse area says whether the gauge's click sound played; each snapshot\n"
    "lists the key events the gauge sent since the last one, once it has sent any.\n"
    "A .so module of the test build also needs --bitmaps DIR, the folder of its NNNN.bmp files.\n";

// A failure of the module, the gauge, or a file; the text is the whole message.
class Failure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Filled by parse_arguments; each optional stays empty when its option was not given, which
// run_gaugeview relies on to choose between listing and rendering.
struct Options {
    std::string module_path;
    std::optional<std::string> title;
    std::vector<Step> steps;  // from --set, --var and --click, in the order given
    // Empty means one cycle in render_one; it stays empty with a scenario, since --updates is
    // rejected there.
    std::optional<std::int64_t> updates;
    std::optional<std::string> output;
    std::optional<std::string> scenario;
    std::optional<std::string> bitmaps;
    bool night = false;
    bool areas = false;
    std::vector<Step> hovers;  // pixels to report the cursor of, after the steps
    bool help = false;
};

// Flags without values are matched first. Any other argument starting with '-' and longer than one
// character takes the next argument as its value, so a lone "-" counts as positional. With help
// set, the later checks are skipped, so "gaugeview --help" needs no module.
Options parse_arguments(const std::vector<std::string>& args) {
    Options options;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            options.help = true;
            continue;
        }
        if (arg == "--night") {
            options.night = true;
            continue;
        }
        if (arg == "--areas") {
            options.areas = true;
            continue;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        // An option given last, as in "gaugeview m.gau --set", has no value left to take.
        if (i + 1 == args.size()) throw UsageError(arg + " needs a value (see gaugeview --help)");
        const std::string& value = args[++i];
        if (arg == "--set") {
            options.steps.push_back(parse_set(value));
        } else if (arg == "--var") {
            options.steps.push_back(parse_var(value));
        } else if (arg == "--click") {
            options.steps.push_back(parse_click(value));
        } else if (arg == "--hover") {
            options.hovers.push_back(parse_click(value));
        } else if (arg == "--updates") {
            options.updates = parse_count(value, "--updates");
        } else if (arg == "-o" || arg == "--output") {
            options.output = value;
        } else if (arg == "--scenario") {
            options.scenario = value;
        } else if (arg == "--bitmaps") {
            options.bitmaps = value;
        } else {
            throw UsageError("unknown option " + arg + " (see gaugeview --help)");
        }
    }
    if (options.help) return options;
    if (positional.empty()) throw UsageError("no module given (see gaugeview --help)");
    if (positional.size() > 2)
        throw UsageError("unexpected argument \"" + positional[2] + "\": give the module, then one title");
    options.module_path = positional[0];
    if (positional.size() == 2) options.title = positional[1];
    // -o and --areas stay allowed with a scenario: -o then names the snapshot folder, and --areas
    // outlines the areas in every snapshot.
    if (options.scenario &&
        (!options.steps.empty() || options.updates || options.night || !options.hovers.empty()))
        throw UsageError(
            "--scenario runs its own steps; leave out --set, --var, --click, --updates, --night and --hover");
    return options;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The loaders' messages start with the path, which ours already gives.
std::string without_path(const std::string& path, std::string text) {
    // Only an exact "PATH: " prefix is cut: for path "a.gau", "a.gau: bad header" becomes "bad
    // header". Any other message is kept whole.
    if (text.starts_with(path + ": ")) text.erase(0, path.size() + 2);
    return text;
}

// The host's loader for the file: a shipped .gau, or the test build's .so with its bitmaps beside.
std::unique_ptr<standin::ModuleImage> open_image(const Options& options) {
    const std::string& path = options.module_path;
    if (!fs::exists(path)) throw Failure(path + ": no such file");
    if (fs::is_directory(path)) throw Failure(path + " is a folder, not a gauge module");
    // The extension is compared in lower case, so M.GAU counts as .gau; the --bitmaps mismatches
    // are reported as usage errors before an unknown extension is.
    const std::string extension = lower(fs::path(path).extension().string());
    if (extension == ".so" && !options.bitmaps)
        throw UsageError(path + ": a .so module needs --bitmaps DIR, the folder of its bitmaps");
    if (extension != ".so" && options.bitmaps)
        throw UsageError("--bitmaps is for .so modules; a .gau carries its own bitmaps");
    if (extension != ".gau" && extension != ".so")
        throw Failure(path + " is not a gauge module: expected a .gau file (or a .so of the test build)");
    // A Failure raised inside, such as the missing bitmaps folder, passes unchanged. Any other
    // exception from the loaders is wrapped with the path in front and its own path prefix
    // removed.
    try {
        if (extension == ".gau") return standin::open_gau(path);
        if (!fs::is_directory(*options.bitmaps)) throw Failure(*options.bitmaps + ": no such folder");
        return standin::open_shared_object(path, *options.bitmaps);
    } catch (const Failure&) {
        throw;
    } catch (const std::exception& error) {
        throw Failure(path + " is not a gauge module (" + without_path(path, error.what()) + ")");
    }
}

// The module is constructed against the host and started before it is returned. A constructor
// exception becomes a Failure; anything start throws propagates as it is.
std::unique_ptr<Module> load_module(Host& host, const Options& options) {
    auto image = open_image(options);
    std::unique_ptr<Module> module;
    try {
        module = std::make_unique<Module>(host, std::move(image));
    } catch (const std::exception& error) {
        throw Failure(options.module_path + " is not a gauge module (" +
                      without_path(options.module_path, error.what()) + ")");
    }
    module->start();
    return module;
}

// plural is asked for when more than one element of the kind draws the same bitmap, e.g. "2
// needles".
const char* kind_name(std::int32_t kind, bool plural) {
    switch (kind) {
        case gauge::ELEMENT_STATIC:
            return plural ? "static pictures" : "static picture";
        case gauge::ELEMENT_NEEDLE:
            return plural ? "needles" : "needle";
        case gauge::ELEMENT_STRING:
            return plural ? "text strings" : "text string";
        case gauge::ELEMENT_ICON:
            return plural ? "icons" : "icon";
        case gauge::ELEMENT_MOVING:
            return plural ? "moving pictures" : "moving picture";
        default:
            return plural ? "elements of an unknown kind" : "element of an unknown kind";
    }
}

// A version-610 gauge hands its list over only when it is installed, so each gauge is installed for a
// moment and killed again; a version-700 list is named in the header.
void list_mouse_lists(Module& module, std::ostream& out) {
    for (standin::GaugeHeader* header : module.gauge_headers()) {
        // A header without a title is looked up, and reported, by the empty string.
        const std::string title = header->title != nullptr ? header->title : "";
        auto gauge = module.gauge(title);
        try {
            gauge.install();
            if (const gauge::MouseRect* list = gauge.mouse_list()) {
                out << "mouse list of \"" << title << "\":\n";
                list_mouse_rows(list, out);
            } else {
                out << "\"" << title << "\" has no mouse list\n";
            }
            gauge.kill();
        } catch (const std::exception& error) {
            // The exception's text gains the gauge's title, so the message says which gauge
            // failed.
            throw Failure("gauge \"" + title + "\": " + error.what());
        }
    }
}

// The listing reads the records; it installs each gauge only to learn its mouse list.
void list_module(Module& module, const std::string& path, std::ostream& out) {
    const auto headers = module.gauge_headers();
    out << path << ": " << headers.size() << (headers.size() == 1 ? " gauge" : " gauges") << "\n";
    // bitmap id -> (gauge title, element kind) -> how many elements draw it
    std::map<std::int32_t, std::map<std::pair<std::string, std::int32_t>, int>> users;
    for (standin::GaugeHeader* header : headers) {
        const std::string title = header->title != nullptr ? header->title : "";
        std::vector<standin::ElementHeader*> elements;
        try {
            // drawing_order's exceptions name no gauge, so the title is added here.
            elements = standin::drawing_order(*header->element_list);
        } catch (const std::exception& error) {
            throw Failure("gauge \"" + title + "\": " + error.what());
        }
        std::string size = "no background bitmap";
        // The first element in drawing order supplies the background, whose size heads the gauge's
        // line of the listing.
        if (auto background = module.image().load_bitmap(elements.front()->bitmap_id))
            size = std::to_string(background->width) + " x " + std::to_string(background->height) + " pixels";
        out << "  \"" << title << "\": header version " << header->version << ", " << size << " ("
            << header->size_x_mm << " mm wide), " << elements.size() << " elements\n";
        // Elements without a bitmap are not counted as users of any id.
        for (const standin::ElementHeader* element : elements)
            if (element->bitmap_id != gauge::NO_BITMAP) ++users[element->bitmap_id][{title, element->kind}];
    }
    // Every bitmap the module carries, and any an element names that it lacks.
    std::set<std::int32_t> ids;
    for (std::int32_t id : module.image().bitmap_ids()) ids.insert(id);
    // An id that an element names but the module does not carry still gets a row, reported as
    // missing.
    for (const auto& [id, uses] : users) ids.insert(id);
    out << "bitmaps:\n";
    for (std::int32_t id : ids) {
        std::ostringstream size;
        if (auto bitmap = module.image().load_bitmap(id))
            size << bitmap->width << " x " << bitmap->height << ", " << bitmap->bits_per_pixel << " bits";
        else
            size << "missing from the module";
        std::string by;
        // Each row lists its users, e.g. "2 needles of \"ASI\"; static picture of \"ALT\"". The
        // title is added only when the module has more than one gauge.
        for (const auto& [use, count] : users[id]) {
            by += by.empty() ? "" : "; ";
            by += (count == 1 ? "" : std::to_string(count) + " ") +
                  std::string(kind_name(use.second, count > 1));
            if (headers.size() > 1) by += " of \"" + use.first + "\"";
        }
        if (by.empty()) by = "drawn by no element";
        // The size column is left-aligned in 22 characters; std::right is restored so that the
        // next row's id is right-aligned in its 5.
        out << "  " << std::setw(5) << id << "  " << std::left << std::setw(22) << size.str() << std::right
            << by << "\n";
    }
    list_mouse_lists(module, out);
    // Prints the four numbers of the file version, and the FileDescription string when the version
    // information has one.
    if (auto version = module.image().version_info()) {
        const auto& number = version->file_version;
        out << "version " << number[0] << "." << number[1] << "." << number[2] << "." << number[3];
        if (auto description = version->string("FileDescription")) out << ", \"" << *description << "\"";
        out << "\n";
    }
}

// Each run of characters that are not letters or digits becomes one hyphen, and leading or
// trailing hyphens are dropped. "Airspeed Indicator (kt)" gives "airspeed-indicator-kt.png"; a
// title without letters or digits gives "gauge.png".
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
    // Initializers run in declaration order: host_, then gauge_ picked from the module, then
    // title_ read from gauge_'s header. The gauge is installed and initialized before any step can
    // run.
    Session(Module& module, Host& host, const std::optional<std::string>& title)
        : host_(host),
          gauge_(pick(module, title)),
          title_(gauge_.header().title != nullptr ? gauge_.header().title : "") {
        gauge_.install();
        gauge_.initialize();
    }
    // The kill runs only while installed() still reports true, as when an exception left before
    // finish was called.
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
        // Pixels must lie from 0 to width-1 and 0 to height-1: a gauge of 200 x 100 accepts 199,99
        // but not 200,0. render_one also passes its hovers here with pixel_use "--hover", so the
        // message names them.
        const auto [width, height] = gauge_.size();
        for (const Step& step : steps) {
            if (step.kind == Step::Kind::click &&
                (step.x < 0 || step.y < 0 || step.x >= width || step.y >= height))
                throw Failure(step.where + pixel_use + " at " + std::to_string(step.x) + "," +
                              std::to_string(step.y) + " is outside the gauge, which is " +
                              std::to_string(width) + " x " + std::to_string(height) + " pixels");
            // Named variables exist only once install or initialize registered them, so this check
            // has to wait for the Session's constructor.
            if (step.kind == Step::Kind::set_var && !host_.has_named_var(step.name))
                throw Failure(step.where + "the gauge registers no named variable \"" + step.name +
                              "\" (it has " + registered_names() + ")");
        }
    }

    // Carries out a step; a snapshot's picture is handed to `keep`.
    template <class Keep>
    void apply(const Step& step, std::ostream& out, Keep&& keep) {
        switch (step.kind) {
            case Step::Kind::set_token:
                host_.set_token(step.token, step.value);
                break;
            case Step::Kind::set_var:
                host_.set_named_var(step.name, step.number);
                break;
            case Step::Kind::click: {
                // Counting the sound calls before the click lets click_sound_since look only at
                // the calls this click made.
                const std::size_t sounds_before = host_.sound().calls().size();
                // A click that hits no mouse area is only a note; no sound is reported for it.
                if (!gauge_.click(step.x, step.y)) {
                    out << step.where << "note: the click at " << step.x << "," << step.y
                        << " hit no mouse area of the gauge\n";
                    break;
                }
                out << step.where << "click " << step.x << "," << step.y << ": "
                    << click_sound_since(sounds_before) << "\n";
                break;
            }
            case Step::Kind::update:
                // A count of 0 runs no cycle.
                for (std::int64_t i = 0; i < step.count; ++i) cycle();
                break;
            case Step::Kind::light:
                light_ = step.night ? standin::Light::night : standin::Light::day;
                break;
            case Step::Kind::snapshot:
                // Key events are reported before the picture is handed over, so in a scenario
                // their line comes before the "wrote" line.
                report_key_events(step, out);
                keep(step.name, picture());
                break;
        }
    }

    // One update cycle as the host runs it; the host's tick counter moves on by one before each.
    void cycle() {
        // Tick first, then update, generate and draw, so the gauge's update already reads the new
        // tick.
        host_.advance_tick();
        gauge_.update();
        gauge_.generate(0);
        gauge_.draw();
    }

    // What the gauge looks like now: drawn again, so that a snapshot before any update shows the gauge
    // as installed.
    standin::Picture picture() {
        gauge_.draw();
        // Rendering uses the current light; the area outlines are drawn onto the finished picture
        // afterwards.
        standin::Picture picture = standin::render(host_, gauge_, light_);
        if (areas_) draw_areas(picture, gauge_.mouse_list());
        return picture;
    }

    void set_light(standin::Light light) { light_ = light; }
    void show_areas(bool areas) { areas_ = areas; }

    // The cursor and help id the host shows over a pixel, as one line.
    void report_hover(const Step& at, std::ostream& out) const {
        // row points into the gauge's mouse list, so its distance from the list's start is the
        // row's index: the third row prints 2.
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
    // A title the module lacks becomes a Failure that lists the titles. Without a title, a module
    // of exactly one gauge gives that gauge, and any other count is a usage error.
    static Gauge pick(Module& module, const std::optional<std::string>& title) {
        if (title) {
            try {
                return module.gauge(*title);
            } catch (const standin::HostError&) {
                throw Failure(module.image().path() + " has no gauge \"" + *title + "\"; its gauges are " +
                              module.quoted_titles());
            }
        }
        if (module.gauge_headers().size() != 1)
            throw UsageError(module.image().path() +
                             " has several gauges; name one: " + module.quoted_titles());
        return module.gauge(std::size_t{0});
    }

    // What the sound library did for a click, from its calls since `first`: the gauges play their click
    // through FSSound.dll's ordinal 7, which the stand-in answers.
    std::string click_sound_since(std::size_t first) {
        // Only sound_play calls count. Any one with a nonzero result means the sound played, so
        // one refused play and one accepted play still report that it played.
        const auto& calls = host_.sound().calls();
        int plays = 0;
        bool played = false;
        for (std::size_t i = first; i < calls.size(); ++i) {
            if (calls[i].operation != "sound_play") continue;
            ++plays;
            played = played || calls[i].result != 0;
        }
        if (played) return "the click sound played";
        if (plays > 0) return "the click sound did not play (the sound library refused it)";
        return "no click sound";
    }

    // The key events the gauge sent since the last snapshot, runs of one event counted, e.g.
    // "65834 (value 0) x 3". Said only once the gauge has sent any.
    void report_key_events(const Step& step, std::ostream& out) {
        // Only events after reported_events_ are grouped; consecutive equal pairs merge, so events
        // A,A,A,B give "A (value …) x 3, B (value …) x 1".
        const auto& events = host_.key_events();
        if (events.empty()) return;
        std::string runs;
        for (std::size_t i = reported_events_; i < events.size();) {
            std::size_t end = i;
            while (end < events.size() && events[end] == events[i]) ++end;
            runs += (runs.empty() ? "" : ", ") + std::to_string(events[i].first) + " (value " +
                    std::to_string(events[i].second) + ") x " + std::to_string(end - i);
            i = end;
        }
        // Marking every event as reported makes the next snapshot list only later ones. Once any
        // event exists, every later snapshot prints a line, "none" if nothing new came.
        reported_events_ = events.size();
        out << step.where << "key events before snapshot " << step.name << ": "
            << (runs.empty() ? "none" : runs) << "\n";
    }

    // Names come from the host's register_named_var calls that the host still knows. The set sorts
    // them and drops repeats, giving e.g. "\"a\", \"b\"", or "none".
    std::string registered_names() const {
        std::set<std::string> names;
        for (const standin::HostCall& call : host_.calls())
            if (call.operation == "register_named_var" && host_.has_named_var(call.name))
                names.insert(call.name);
        std::string text;
        for (const std::string& name : names) text += (text.empty() ? "\"" : ", \"") + name + "\"";
        return text.empty() ? "none" : text;
    }

    Host& host_;
    Gauge gauge_;
    std::string title_;
    standin::Light light_ = standin::Light::day;
    bool areas_ = false;
    // Index into host_.key_events() of the first event no snapshot has reported yet.
    std::size_t reported_events_ = 0;
};

void write_picture(const standin::Picture& picture, const std::string& path, std::ostream& out) {
    standin::write_png(picture, path);
    out << "wrote " << path << " (" << picture.width << " x " << picture.height << ")\n";
}

// Both checks run before any step, so a bad click or hover fails before anything is printed. Night
// and areas are set first. Then the --set, --var and --click steps run in order, then the updates,
// then the hovers.
int render_one(Module& module, Host& host, const Options& options, std::ostream& out) {
    Session session(module, host, options.title);
    session.check(options.steps);
    session.check(options.hovers, "--hover");
    if (options.night) session.set_light(standin::Light::night);
    session.show_areas(options.areas);
    for (const Step& step : options.steps)
        session.apply(step, out, [](const std::string&, standin::Picture) {});
    const std::int64_t updates = options.updates.value_or(1);
    for (std::int64_t i = 0; i < updates; ++i) session.cycle();
    for (const Step& at : options.hovers) session.report_hover(at, out);
    // The picture is skipped only when hovers were asked for without -o or --areas; by default it
    // is named after the gauge's title.
    if (options.hovers.empty() || options.output || options.areas)
        write_picture(session.picture(), options.output.value_or(file_name_for(session.title())), out);
    session.finish();
    return EXIT_OK;
}

// The whole scenario file is read and parsed before the gauge is installed, so a bad line stops
// the run before any step.
int run_scenario(Module& module, Host& host, const Options& options, std::ostream& out) {
    const std::string& path = *options.scenario;
    std::ifstream file(path, std::ios::binary);
    if (!file) throw Failure(path + ": no such scenario file");
    std::ostringstream text;
    text << file.rdbuf();
    const auto steps = parse_scenario(text.str(), path);

    // Here -o names a folder, not a file; the current folder is the default.
    const fs::path folder = options.output.value_or(".");
    std::error_code error;
    // The creation error is ignored; whether the folder exists afterwards decides, which also
    // accepts a folder that was already there.
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder))
        throw Failure(folder.string() + ": cannot make this folder for the snapshots");

    Session session(module, host, options.title);
    // Every step is checked before the first runs, so a bad click or variable late in the file
    // leaves no snapshots written.
    session.check(steps);
    session.show_areas(options.areas);
    for (const Step& step : steps)
        session.apply(step, out, [&](const std::string& name, const standin::Picture& picture) {
            write_picture(picture, (folder / (name + ".png")).string(), out);
        });
    session.finish();
    return EXIT_OK;
}

// Messages may span lines; each line end becomes a space, so every report on err is one line.
std::string one_line(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

}  // namespace

// Returns EXIT_OK, EXIT_USAGE for mistakes in the arguments, or EXIT_FAILED for a module, gauge or
// file that fails.
int run_gaugeview(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        const Options options = parse_arguments(args);
        if (options.help) {
            out << USAGE;
            return EXIT_OK;
        }
        Host host;
        auto module = load_module(host, options);
        // The listing is chosen only when nothing but the module, and perhaps --bitmaps, is given.
        // A title, step, output, scenario, night, areas or hover each switches to rendering.
        const bool listing = !options.title && options.steps.empty() && !options.updates && !options.output &&
                             !options.scenario && !options.night && !options.areas && options.hovers.empty();
        if (listing) {
            list_module(*module, options.module_path, out);
            return EXIT_OK;
        }
        return options.scenario ? run_scenario(*module, host, options, out)
                                : render_one(*module, host, options, out);
    } catch (const UsageError& error) {
        err << "gaugeview: " << one_line(error.what()) << "\n";
        return EXIT_USAGE;
    } catch (const standin::HostError& error) {
        err << "gaugeview: the gauge broke the host's rules: " << one_line(error.what()) << "\n";
        return EXIT_FAILED;
    } catch (const std::exception& error) {
        err << "gaugeview: " << one_line(error.what()) << "\n";
        return EXIT_FAILED;
    }
}

}  // namespace gaugeview
