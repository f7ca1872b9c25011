/*
 * Runs every gauge a panel configuration places in one shared host, and separately lists every
 * gauge a gauges folder offers, using a host of the palette's own. The constructor sends each
 * placement through place, which gets its module from module_for (each module is loaded once, by
 * lower-case name, and a failure is remembered), installs the gauge, sizes it and records the
 * tokens and named variables it uses. update and click first take Marks of the host's call, key
 * and sound logs, then drive a gauge. collect turns the log entries past those marks into a
 * PanelReport, and forget_calls empties the logs so the next marks start from zero. A gauge that
 * throws is stopped by resetting its running_ slot, so gauges_ and running_ keep the same indices.
 */
#include "panel.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "framework/icon.h"
#include "framework/moving_image.h"
#include "framework/needle.h"
#include "framework/string_element.h"
#include "host/render/frame.h"
#if defined(__EMSCRIPTEN__)
#include "host/loader/linked_module.h"
#endif

namespace gaugeview {
namespace {

namespace fs = std::filesystem;
using standin::Gauge;

// Each byte goes through unsigned char before std::tolower, so bytes above 127 never reach it as
// negative values.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

#if !defined(__EMSCRIPTEN__)
// The file of a module in the gauges folder, found as the simulator finds it: without regard to case.
std::optional<fs::path> find_module_file(const fs::path& folder, const std::string& module) {
    // The whole lower-cased file name must equal module + ".gau", so "Clock" finds "CLOCK.GAU".
    // The error_code form turns a missing or unreadable folder into an empty loop, which gives
    // nullopt instead of an exception.
    const std::string wanted = lower(module + ".gau");
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (lower(entry.path().filename().string()) == wanted && !entry.is_directory()) return entry.path();
    return std::nullopt;
}
#endif

// The host variables an element's records name.
std::vector<std::int32_t> element_tokens(const gauge::ElementHeader* element) {
    std::vector<std::int32_t> tokens;
    // The element's kind decides which concrete record the header is reinterpreted as. Kinds not
    // listed here name no variables.
    switch (element->kind) {
        case gauge::ELEMENT_NEEDLE:
            tokens.push_back(reinterpret_cast<const gauge::NeedleElement*>(element)->source_var.token_id);
            break;
        case gauge::ELEMENT_ICON:
            tokens.push_back(reinterpret_cast<const gauge::IconElement*>(element)->source_var.token_id);
            break;
        // A moving image names two variables, one for each axis, and both are kept.
        case gauge::ELEMENT_MOVING: {
            const auto* moving = reinterpret_cast<const gauge::MovingImageElement*>(element);
            tokens.push_back(moving->source_var_x.token_id);
            tokens.push_back(moving->source_var_y.token_id);
            break;
        }
        // A string element holds an array of variables, and every entry is collected.
        case gauge::ELEMENT_STRING:
            for (const gauge::ModuleVar& var :
                 reinterpret_cast<const gauge::StringElement*>(element)->source_var)
                tokens.push_back(var.token_id);
            break;
        default:
            break;
    }
    // Zero tokens are dropped. collect skips them too, so tokens_ never gets a 0 key.
    std::erase(tokens, 0);
    return tokens;
}

}  // namespace

std::vector<PaletteGauge> gauge_palette(const fs::path& gauges_dir) {
    std::vector<fs::path> files;
#if defined(__EMSCRIPTEN__)
    // The browser build's gauges folder is the modules linked in.
    (void)gauges_dir;
    for (const standin::LinkedModule& linked : standin::linked_modules())
        files.push_back(fs::path(std::string(linked.name) + ".gau"));
#else
    // With the error_code form, an unreadable folder gives an empty palette instead of throwing.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(gauges_dir, error))
        if (lower(entry.path().extension().string()) == ".gau" && !entry.is_directory(error))
            files.push_back(entry.path());
#endif
    // Sorting by path sets the module order of the palette. Within a module, gauges keep the order
    // of its headers.
    std::sort(files.begin(), files.end());
    std::vector<PaletteGauge> palette;
    standin::Host host;
    for (const fs::path& file : files) {
        try {
#if defined(__EMSCRIPTEN__)
            standin::Module module(host, standin::open_linked_module(file.stem().string()));
#else
            standin::Module module(host, standin::open_gau(file.string()));
#endif
            // start runs before any gauge of the module is asked for.
            module.start();
            for (std::size_t i = 0; i < module.gauge_headers().size(); ++i) {
                try {
                    Gauge gauge = module.gauge(i);
                    // An exception anywhere from gauge() to kill() skips only this gauge. If kill
                    // itself throws, the entry pushed just before stays in the palette.
                    gauge.install();
                    const auto [width, height] = gauge.size();
                    palette.push_back({.module = file.stem().string(),
                                       .title = gauge.title(),
                                       .size_x_mm = gauge.header().size_x_mm,
                                       .width = width,
                                       .height = height});
                    gauge.kill();
                } catch (const std::exception&) {
                    // A gauge that cannot be installed cannot be placed either.
                }
            }
        } catch (const std::exception&) {
            // Nor can a module that does not load.
        }
        // The host is shared by every module in the loop, so its logs are emptied after each one
        // to keep them from growing over the whole folder.
        host.clear_calls();
        host.clear_key_events();
        host.sound().clear_calls();
    }
    return palette;
}

struct Panel::Running {
    Gauge gauge;
    standin::Frame frame;  // the picture last handed out, drawn again only when what it shows changed
};

// The sizes of the host's three logs at one moment. collect reads only the entries past them.
struct Panel::Marks {
    std::size_t calls, keys, sounds;
};

Panel::Panel(const PanelConfig& config, const fs::path& gauges_dir)
    : windows_(config.windows), errors_(config.errors) {
    for (const PanelPlacement& placed : config.placements) place(placed, gauges_dir);
    // Placement errors are appended after the configuration's own errors. A stable sort by line
    // merges them, and for one line the configuration's errors stay first.
    std::stable_sort(errors_.begin(), errors_.end(),
                     [](const PanelLineError& a, const PanelLineError& b) { return a.line < b.line; });
    forget_calls();
}

Panel::~Panel() {
    // The panel closes: every gauge still running is killed, then the modules are unloaded.
    for (auto& running : running_) {
        if (!running) continue;
        try {
            running->gauge.kill();
        } catch (const std::exception&) {
            // A gauge that breaks the rules on its way out has nothing left to show.
        }
    }
    // running_ is cleared before modules_, so the running gauges are destroyed while the modules
    // they came from still exist.
    running_.clear();
    modules_.clear();
}

standin::Module* Panel::module_for(const PanelPlacement& placed, const fs::path& gauges_dir) {
    // The key is lower-case, so lines naming "Clock" and "clock" share one loaded module.
    const std::string key = lower(placed.module);
    if (auto found = modules_.find(key); found != modules_.end()) return found->second.get();
    // A module that failed once fails again with the same message and is not reopened. Every later
    // line naming it gets the first line's error.
    if (auto failed = module_errors_.find(key); failed != module_errors_.end())
        throw standin::HostError(failed->second);
    try {
#if defined(__EMSCRIPTEN__)
        // The browser build has every module linked in, in place of a gauges folder.
        (void)gauges_dir;
        auto module = std::make_unique<standin::Module>(host_, standin::open_linked_module(placed.module));
#else
        const auto file = find_module_file(gauges_dir, placed.module);
        if (!file) throw standin::HostError("no module " + placed.module + ".gau in " + gauges_dir.string());
        std::unique_ptr<standin::ModuleImage> image;
        try {
            image = standin::open_gau(file->string());
        } catch (const std::exception& error) {
            // The loader's message is wrapped with the file name, and the outer catch records it.
            throw standin::HostError(file->filename().string() + " is not a gauge module (" + error.what() +
                                     ")");
        }
        auto module = std::make_unique<standin::Module>(host_, std::move(image));
#endif
        // If start throws, the module is never stored in modules_, and only its error is cached.
        module->start();
        return (modules_[key] = std::move(module)).get();
    } catch (const std::exception& error) {
        module_errors_[key] = error.what();
        throw;
    }
}

void Panel::place(const PanelPlacement& placed, const fs::path& gauges_dir) {
    // This is the slot the gauge takes in both gauges_ and running_ if placing succeeds.
    const int index = static_cast<int>(gauges_.size());
    try {
        standin::Module* module = module_for(placed, gauges_dir);
        std::string title = placed.title;
        // A line without a title works only for a module with exactly one gauge. Otherwise the
        // error lists the module's titles to pick from.
        if (title.empty()) {
            const auto titles = module->titles();
            if (titles.size() != 1)
                throw standin::HostError(placed.module + ".gau has several gauges; name one as " +
                                         placed.module + "!TITLE: " + module->quoted_titles());
            title = titles.front();
        }
        // Module names are compared without case and titles exactly. A second placement of the
        // same gauge is refused.
        for (const PlacedGauge& other : gauges_)
            if (lower(other.placement.module) == lower(placed.module) && other.title == title)
                throw standin::HostError("\"" + title + "\" is placed already on line " +
                                         std::to_string(other.placement.line) +
                                         "; the host runs each gauge of a module once");
        // The lookup's HostError is reworded to list the titles, and any other exception passes
        // through unchanged.
        Gauge gauge = [&] {
            try {
                return module->gauge(title);
            } catch (const standin::HostError&) {
                throw standin::HostError(placed.module + ".gau has no gauge \"" + title +
                                         "\"; its gauges are " + module->quoted_titles());
            }
        }();
        // The marks are taken before install, so collect also sees what install and initialize
        // read, sent and played.
        const Marks before = marks();
        try {
            gauge.install();
            gauge.initialize();
        } catch (const std::exception& error) {
            throw standin::HostError("\"" + title + "\" broke the host's rules at install: " + error.what());
        }
        const auto [width, height] = gauge.size();
        PlacedGauge shown{.placement = placed,
                          .title = title,
                          .background_width = width,
                          .background_height = height,
                          .size_x_mm = gauge.header().size_x_mm};
        // If both sizes are given they are used as they are. If only width is given, height keeps
        // the background's aspect: width 200 on a 100x50 background gives lround(200*50/100) =
        // 100, never below 1, and 0 when the background has no width. Otherwise the background's
        // size is used. A height without a width never arrives, because the fields are positional.
        if (placed.width && placed.height) {
            shown.width = *placed.width, shown.height = *placed.height;
        } else if (placed.width) {
            shown.width = *placed.width;
            shown.height =
                width > 0 ? std::max(1, static_cast<int>(std::lround(double(*placed.width) * height / width)))
                          : 0;
        } else {
            shown.width = width, shown.height = height;
        }
        gauges_.push_back(std::move(shown));
        running_.push_back(std::make_unique<Running>(Running{.gauge = gauge}));
        // Variables named in the element records count as read by this gauge, but nothing is
        // reported, since no report is handed out during placement.
        for (const gauge::ElementHeader* element : gauge.elements())
            for (std::int32_t token : element_tokens(element)) add_reader(token, index, nullptr);
        // The logs were emptied after the previous line, so these calls come only from this line's
        // module load, install and initialize. emplace keeps the first gauge credited with a name.
        for (const standin::HostCall& call : host_.calls())
            if (call.operation == "register_named_var" && host_.has_named_var(call.name))
                named_vars_.emplace(call.name, index);
        // collect still updates tokens_ and sound_paths_, so a sound loaded at install can be
        // reported when it is played later.
        PanelReport ignored;
        collect(before, index, ignored);
    } catch (const std::exception& error) {
        errors_.push_back({placed.line, error.what()});
    }
    // The logs are emptied whether the line was placed or not.
    forget_calls();
}

Panel::Marks Panel::marks() {
    return {host_.calls().size(), host_.key_events().size(), host_.sound().calls().size()};
}

void Panel::add_reader(std::int32_t token, int gauge, PanelReport* report) {
    // insert's second value tells whether this pair of token and gauge is new, so each pair is
    // reported only once. The report is null during placement.
    if (tokens_[token].insert(gauge).second && report != nullptr)
        report->tokens_read.emplace_back(token, gauge);
}

// What the gauge did through the host since the marks: host variables read, key events, sounds.
void Panel::collect(const Marks& since, int gauge, PanelReport& report) {
    const auto& calls = host_.calls();
    for (std::size_t i = since.calls; i < calls.size(); ++i)
        if (calls[i].operation == "read_token_var" && !calls[i].words.empty() && calls[i].words[0] != 0) {
            const auto* var =
                reinterpret_cast<const gauge::ModuleVar*>(static_cast<std::uintptr_t>(calls[i].words[0]));
            if (var->token_id != 0) add_reader(var->token_id, gauge, &report);
        }
    const auto& keys = host_.key_events();
    for (std::size_t i = since.keys; i < keys.size(); ++i)
        report.keys.push_back({gauge, keys[i].first, keys[i].second});
    const auto& sounds = host_.sound().calls();
    for (std::size_t i = since.sounds; i < sounds.size(); ++i) {
        const standin::SoundCall& call = sounds[i];
        // A successful load maps its handle to its path. A play is reported only if its handle was
        // seen loading, and sound_paths_ is kept across forget_calls.
        if (call.operation == "sound_load" && call.result == 1) sound_paths_[call.handle] = call.path;
        if (call.operation == "sound_play" && call.result != 0)
            if (auto found = sound_paths_.find(call.handle); found != sound_paths_.end())
                report.sounds.push_back({gauge, found->second});
    }
}

// The host's logs would grow for as long as the panel runs; what matters has been collected.
void Panel::forget_calls() {
    host_.clear_calls();
    host_.clear_key_events();
    host_.sound().clear_calls();
}

void Panel::stop(int gauge, const std::string& why, PanelReport& report) {
    // The gauges_ entry stays, with its reason, so the indices of other gauges do not shift.
    gauges_[gauge].stopped = why;
    // The gauge's records may be in any state now: it is not driven any more, not even killed.
    running_[gauge].reset();
    report.stopped.push_back(gauge);
}

void Panel::picture_if_changed(int gauge, PanelReport& report) {
    Running& running = *running_[gauge];
    // frame.update compares the current tree and light with the last picture and reports whether
    // anything changed. Unchanged gauges add nothing to the report.
    if (!running.frame.update(host_.tree(running.gauge.root()), light_)) return;
    const standin::Picture& picture = running.frame.picture();
    if (picture.width <= 0 || picture.height <= 0) return;  // a gauge without a background shows nothing
    report.pictures.emplace_back(gauge, picture);
}

PanelReport Panel::update() {
    PanelReport report;
    // The tick advances once per update, before any gauge runs, so every gauge in the step sees
    // the same tick.
    host_.advance_tick();
    for (std::size_t i = 0; i < running_.size(); ++i) {
        if (!running_[i]) continue;
        const int gauge = static_cast<int>(i);
        const Marks before = marks();
        try {
            Gauge& driven = running_[i]->gauge;
            driven.update();
            driven.generate(0);
            driven.draw();
            collect(before, gauge, report);
            picture_if_changed(gauge, report);
        } catch (const std::exception& error) {
            // Collecting also on failure still reports what the gauge read, sent or played before
            // it threw.
            collect(before, gauge, report);
            stop(gauge, std::string("stopped at its update: ") + error.what(), report);
        }
    }
    forget_calls();
    return report;
}

PanelReport Panel::click(int gauge, int x, int y) {
    PanelReport report;
    // An index out of range throws, but a stopped gauge just gets an empty report.
    if (gauge < 0 || gauge >= static_cast<int>(running_.size()))
        throw standin::HostError("no gauge " + std::to_string(gauge));
    if (!running_[gauge]) return report;
    const Marks before = marks();
    try {
        report.handled = running_[gauge]->gauge.click(x, y);
        collect(before, gauge, report);
    } catch (const std::exception& error) {
        collect(before, gauge, report);
        stop(gauge, std::string("stopped at a click: ") + error.what(), report);
    }
    forget_calls();
    return report;
}

standin::Hover Panel::hover(int gauge, int x, int y) const {
    if (gauge < 0 || gauge >= static_cast<int>(running_.size()))
        throw standin::HostError("no gauge " + std::to_string(gauge));
    // A stopped gauge shows nothing, so a default Hover is returned.
    if (!running_[gauge]) return {};
    return running_[gauge]->gauge.hover(x, y);
}

const gauge::MouseRect* Panel::mouse_list(int gauge) const {
    // Unlike click and hover, an unknown or stopped gauge gives null here instead of throwing.
    if (gauge < 0 || gauge >= static_cast<int>(running_.size()) || !running_[gauge]) return nullptr;
    return running_[gauge]->gauge.mouse_list();
}

const standin::Gauge* Panel::running(int gauge) const {
    if (gauge < 0 || gauge >= static_cast<int>(running_.size()) || !running_[gauge]) return nullptr;
    return &running_[gauge]->gauge;
}

}  // namespace gaugeview
