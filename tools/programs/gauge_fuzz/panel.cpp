#include "panel.h"

#include <algorithm>
#include <set>

#include "framework/string_element.h"
#include "host/calls/mouse_list.h"
#include "host/isolation/module_call.h"
#include "host/isolation/pointer_checks.h"
#include "host/loader/pe_image.h"
#include "host/render/render.h"

namespace fuzz {

using gauge::HEADER_VERSION_700;
using standin::HostCall;
using standin::HostError;

namespace {

// Keeps the low 32 bits of a pointer, so it compares equal to the 32-bit words recorded in a
// HostCall.
std::uint32_t address(const void* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

bool is_version_700(const DrivenGauge& gauge) {
    return gauge.header->version == HEADER_VERSION_700;
}

// These four kinds change only host or panel state and are carried out in apply without running
// any gauge.
bool panel_event(EventKind kind) {
    return kind == EventKind::token || kind == EventKind::named_var || kind == EventKind::sound_load ||
           kind == EventKind::sound_play;
}

// apply skips a service event carrying one of these codes, so only unknown codes reach a gauge's
// service callback.
bool known_service_code(std::int64_t code) {
    return code == gauge::SERVICE_INSTALL || code == gauge::SERVICE_UPDATE || code == gauge::SERVICE_KILL;
}

// The host operations a step may cause, by what the host did. A version-700 gauge reaches the host's table
// only from its service callback, its text callbacks and its handlers.
std::set<std::string> allowed_operations(EventKind kind, bool version_700) {
    switch (kind) {
        case EventKind::install:
            if (version_700) return {};
            return {"install_elements", "register_named_var", "install_mouse_rects", "register_mouse_rects"};
        case EventKind::initialize:
            return {"initialize_elements"};
        case EventKind::update:
            // A version-700 update may read tokens and send keys; check_calls accepts key events
            // only in this case.
            if (version_700) return {"read_token_var", "send_key_event"};
            return {"update_elements"};
        case EventKind::generate:
            return {"generate_elements"};
        case EventKind::draw:
        case EventKind::render:
            return version_700 ? std::set<std::string>{} : std::set<std::string>{"draw_elements"};
        case EventKind::query:
            return {"query_elements"};
        case EventKind::kill:
            if (version_700) return {};
            return {"kill_elements", "unregister_named_var", "unregister_mouse_rects"};
        // A click may read tokens in either version; its sound calls are allowed separately.
        case EventKind::click:
            return {"read_token_var"};
        // Any other kind, such as service, allows no host call at all.
        default:
            return {};
    }
}

// Any gauge may load and play sounds from a click. Only a version-700 gauge may load at install
// and release at kill, and every other step allows none. A version-610 install that loads a sound
// is therefore a violation.
std::set<std::string> allowed_sound_operations(EventKind kind, bool version_700) {
    if (kind == EventKind::click) return {"sound_load", "sound_play"};
    if (version_700 && kind == EventKind::install) return {"sound_load"};
    if (version_700 && kind == EventKind::kill) return {"sound_release"};
    return {};
}

// Decides by suffix, so install_elements and draw_elements count and register_named_var does not.
// For version-610 gauges, check_calls requires these calls to carry the gauge's own root as their
// first word.
bool element_operation(const std::string& operation) {
    return operation.ends_with("_elements");
}

// A .gau build needs its path and throws runtime_error otherwise, which aborts the Panel
// constructor; the other binary opens the shared object with its bitmap directory.
std::unique_ptr<standin::ModuleImage> open_image(const ModuleSource& source, Binary binary) {
    if (binary == Binary::gau) {
        if (source.gau_path.empty()) throw std::runtime_error("module " + source.name + " has no .gau file");
        return standin::open_gau(source.gau_path);
    }
    return standin::open_shared_object(source.so_path, source.bitmap_dir);
}

}  // namespace

// A function-local static, so all panels in the process add to one map and nothing here resets it.
std::map<std::string, std::uint64_t>& coverage() {
    static std::map<std::string, std::uint64_t> counts;
    return counts;
}

// operator[] starts a new situation at zero before the increment, so the first call records 1.
void cover(const std::string& situation) {
    ++coverage()[situation];
}

Panel::Panel(const PanelSetup& setup) : setup_(setup) {
    for (std::size_t index = 0; index < setup_.modules.size(); ++index) {
        const ModuleSource& source = setup_.modules[index];
        // Every module shares the panel's single host, so calls from all modules land in the same
        // logs.
        auto module = std::make_unique<standin::Module>(host_, open_image(source, setup_.binary));
        module->start();
        const auto headers = module->gauge_headers();
        // The linkage and import table are snapshotted once per module, before its gauges, with
        // the header count sizing the linkage region.
        records_.add_module(module->linkage_words(), headers.size(), &module->import_table());
        for (std::size_t position = 0; position < headers.size(); ++position) {
            gauge::GaugeHeader* header = headers[position];
            // A header with a null title gets an empty title, which find and only_gauges then
            // match as an empty string.
            const std::string title = header->title != nullptr ? header->title : "";
            // An empty only_gauges makes every gauge reachable; otherwise the title must appear in
            // it exactly.
            const bool reachable = setup_.only_gauges.empty() ||
                                   std::find(setup_.only_gauges.begin(), setup_.only_gauges.end(), title) !=
                                       setup_.only_gauges.end();
            gauges_.push_back({.title = title,
                               .module = index,
                               .position = position,
                               .header = header,
                               .driver = module->gauge(position),
                               .reachable = reachable});
            // The header, title, elements and their tables are snapshotted at load, and those
            // bytes stay the reference for every later check_records.
            records_.add_gauge(header);
        }
        rules_.push_back(rules_for_module(source.name));
        // Moved last because the unique_ptr is empty after the move and the lines above still use
        // it.
        modules_.push_back(std::move(module));
    }
    // Loading runs the entry points and the init routines, which are empty: no host call, no sound.
    if (!host_.calls().empty() || !host_.sound().calls().empty())
        throw Violation("a host call outside the lifecycle", "a module called the host while it was loaded");
    // The defaults are pushed after the load check, so later sound calls answer with the panel's
    // stored results, 1 at first.
    host_.sound().set_default_load_result(sound_load_result_);
    host_.sound().set_default_play_result(sound_play_result_);
}

Panel::~Panel() {
    // Modules go before the host they were loaded into.
    gauges_.clear();
    // Clearing in the body runs before any member is destroyed, so the drivers and modules are
    // gone while host_ still exists.
    modules_.clear();
}

// Linear search returning the first gauge with that title, so with duplicate titles the later ones
// are never found; null means no match.
DrivenGauge* Panel::find(const std::string& title) {
    for (DrivenGauge& gauge : gauges_)
        if (gauge.title == title) return &gauge;
    return nullptr;
}

// Only names from each gauge's last install are considered. A name that two gauges registered
// appears twice while the host still has it.
std::vector<std::string> Panel::registered_named_vars() const {
    std::vector<std::string> names;
    for (const DrivenGauge& gauge : gauges_)
        for (const std::string& name : gauge.named_vars)
            if (host_.has_named_var(name)) names.push_back(name);
    return names;
}

bool Panel::apply(const Event& event) {
    Step step{.event = event};
    // All logs are cleared first so the calls collected after perform belong to this event alone.
    host_.clear_key_events();
    host_.clear_calls();
    host_.sound().clear_calls();
    // Dropped every step, so the exact snapshot from one service event never checks a later one.
    exact_records_.reset();
    if (panel_event(event.kind)) {
        // What the rest of the panel and the simulator do; no module code runs.
        switch (event.kind) {
            case EventKind::token:
                host_.set_token(event.token, event.value);
                break;
            case EventKind::named_var:
                // Setting a named variable that nobody registered is skipped, and the event
                // reports false.
                if (!host_.has_named_var(event.name)) return false;
                // The number is cut to 32 bits, so 4294967297 becomes 1.
                host_.set_named_var(event.name, static_cast<std::int32_t>(event.number));
                break;
            case EventKind::sound_load:
                // Kept in the panel too, so rules can read it back through sound_load_result.
                sound_load_result_ = static_cast<std::int32_t>(event.number);
                host_.sound().set_default_load_result(sound_load_result_);
                break;
            default:
                sound_play_result_ = static_cast<std::int32_t>(event.number);
                host_.sound().set_default_play_result(sound_play_result_);
                break;
        }
        // Panel events skip the built-in checks and reach only the module rules, with step.gauge
        // left null.
        for (auto& rules : rules_)
            if (rules) rules->after_step(step, *this);
        return true;
    }
    try {
        step.gauge = find(event.gauge);
        // An unknown title or a gauge outside only_gauges skips the event.
        if (step.gauge == nullptr || !step.gauge->reachable) return false;
        DrivenGauge& gauge = *step.gauge;
        const bool installed = gauge.driver.installed();
        const bool version_700 = is_version_700(gauge);
        switch (event.kind) {
            case EventKind::install:
                // A second install of an installed gauge is skipped rather than run.
                if (installed) return false;
                break;
            case EventKind::initialize:
            case EventKind::query:
                // The host stand-in calls no routine slot of a version-700 header.
                if (!installed || version_700) return false;
                break;
            case EventKind::service:
                if (!installed || !version_700 || known_service_code(event.number)) return false;
                // Taken before perform, so check_records can compare every bit of module memory
                // with its state just before the callback.
                exact_records_ = records_.exact_copy();
                break;
            case EventKind::click:
                // A click needs only a mouse list from the driver, not an installed gauge.
                if (gauge.driver.mouse_list() == nullptr) return false;
                break;
            default:
                // Update, generate, draw, render and kill need an installed gauge.
                if (!installed) return false;
                break;
        }
        perform(event, step);
    } catch (const standin::ModuleFault& fault) {
        throw Violation("a fault in module code", fault.what());
    } catch (const HostError& error) {
        throw Violation("the host stand-in found a fault", error.what());
    } catch (const standin::RenderError& error) {
        throw Violation("the picture cannot be drawn", error.what());
    }
    // Reached only when perform returned; a thrown Violation leaves these unset.
    step.calls = host_.calls();
    step.sound_calls = host_.sound().calls();
    step.key_events = host_.key_events();
    // The order matters. At install, the lifecycle check stores named_vars before the module rules
    // read them. A mouse list joins records_ from current memory, so check_records sees it
    // unchanged in that same step.
    check_calls(step);
    check_lifecycle(step);
    // Texts are checked only after an update, across every installed gauge and not just the one
    // updated.
    if (event.kind == EventKind::update) check_texts();
    check_records(step);
    for (auto& rules : rules_)
        if (rules) rules->after_step(step, *this);
    return true;
}

void Panel::perform(const Event& event, Step& step) {
    DrivenGauge& gauge = *step.gauge;
    standin::Gauge& driver = gauge.driver;
    switch (event.kind) {
        case EventKind::install:
            driver.install();
            break;
        case EventKind::initialize:
            driver.initialize();
            break;
        case EventKind::update:
            driver.update();
            break;
        case EventKind::generate:
            // The event's 64-bit number is cut to the 32 bits passed to generate.
            driver.generate(static_cast<std::uint32_t>(event.number));
            break;
        case EventKind::draw:
            driver.draw();
            break;
        case EventKind::render:
            driver.draw();
            standin::render(host_, driver, event.night ? standin::Light::night : standin::Light::day);
            break;
        case EventKind::query:
            // The query routine is called straight from the header's slot with no arguments,
            // through the same checks as a mouse handler.
            guarded(gauge, reinterpret_cast<const void*>(gauge.header->query_routine), {}, "query_routine");
            break;
        case EventKind::kill:
            driver.kill();
            break;
        case EventKind::service:
            driver.service(static_cast<std::uint32_t>(event.number), event.data);
            break;
        case EventKind::click: {
            // As the host dispatches: the first child row holding the pixel, if its flags take the event.
            const gauge::MouseRect* list = driver.mouse_list();
            const gauge::MouseRect* row = standin::hit_test(list, event.x, event.y);
            // No row under the pixel, or a row whose mouse_flags share no bit with the event's
            // flags, runs nothing; step.row stays null and apply still returns true.
            if (row == nullptr || (row->mouse_flags & event.flags) == 0) break;
            // The point lies in room of its own, where a handler that writes past it harms nothing of ours.
            static gauge::MousePoint points[64];
            points[0] = {event.x, event.y};
            const auto result = static_cast<std::int32_t>(
                guarded(gauge, reinterpret_cast<const void*>(row->handler),
                        {standin::argument_word(event.null_point ? nullptr : &points[0]), event.flags},
                        "the mouse handler of row " + std::to_string(row - list)));
            // Any nonzero return, for example 1, is a violation naming the row's index.
            if (result != 0)
                throw Violation("a mouse handler returned other than 0",
                                "row " + std::to_string(row - list) + " of \"" + gauge.title +
                                    "\" returned " + std::to_string(result));
            step.row = row;
            // The index is the row's distance from the start of the list, e.g. 2 for the third
            // row.
            step.row_index = static_cast<std::size_t>(row - list);
            break;
        }
        default:
            break;
    }
}

std::uint32_t Panel::guarded(DrivenGauge& gauge, const void* code,
                             std::initializer_list<std::uint32_t> arguments, const std::string& what) {
    // The address must pass an execute check for one byte before the call, so a slot holding data
    // is reported instead of jumped to.
    if (auto problem = standin::pointer_problem(code, 1, standin::ACCESS_EXECUTE); !problem.empty())
        throw Violation("the host stand-in found a fault",
                        "\"" + gauge.title + "\": " + what + " " + problem);
    std::uint32_t result = 0;
    // The call runs under the module's image; the second lambda supplies the text naming the gauge
    // and the routine.
    standin::call_module(
        modules_[gauge.module]->image(), [&] { result = standin::call_module_code(code, arguments); },
        [&] { return "gauge \"" + gauge.title + "\", " + what; });
    // host_.check() runs after each guarded call and before the result returns, so a HostError it
    // raises is caught in apply as a host fault.
    host_.check();
    return result;
}

void Panel::check_calls(const Step& step) {
    const DrivenGauge& gauge = *step.gauge;
    const bool version_700 = is_version_700(gauge);
    // Any operation outside the set for this kind and version throws, e.g. a version-700 gauge
    // calling install_elements during install.
    const auto allowed = allowed_operations(step.event.kind, version_700);
    for (const HostCall& call : step.calls) {
        if (!allowed.contains(call.operation))
            throw Violation(
                "a host call outside the lifecycle",
                "\"" + gauge.title + "\" called " + call.operation + " during " + to_text(step.event));
        // For version-610 gauges, each element call's first word must equal the gauge's own root,
        // so a call on another gauge's tree is caught; version-700 gauges are exempt.
        if (element_operation(call.operation) && !version_700 &&
            call.words.at(0) != address(gauge.driver.root()))
            throw Violation("a host call on another gauge's tree",
                            "\"" + gauge.title + "\" called " + call.operation + " with another root");
    }
    const auto allowed_sound = allowed_sound_operations(step.event.kind, version_700);
    for (const standin::SoundCall& call : step.sound_calls)
        if (!allowed_sound.contains(call.operation))
            throw Violation(
                "a sound call outside the lifecycle",
                "\"" + gauge.title + "\" called " + call.operation + " during " + to_text(step.event));
    // Key events are allowed only from a version-700 update; any other step that leaves one in the
    // log throws.
    if (!step.key_events.empty() && !(version_700 && step.event.kind == EventKind::update))
        throw Violation("a key event outside an update",
                        "\"" + gauge.title + "\" sent a key event during " + to_text(step.event));
}

void Panel::check_lifecycle(const Step& step) {
    DrivenGauge& gauge = *step.gauge;
    if (step.event.kind == EventKind::install) {
        // Rebuilt at each install from this step's register_named_var calls, in call order, so
        // kill checks only what the last install registered.
        gauge.named_vars.clear();
        for (const HostCall& call : step.calls)
            if (call.operation == "register_named_var") gauge.named_vars.push_back(call.name);
        const gauge::MouseRect* list = host_.installed_mouse_list(gauge.header);
        // A list the host has installed must also be registered by the end of the install step.
        if (list != nullptr && !host_.mouse_rects_registered(gauge.header))
            throw Violation("a mouse list installed and not registered",
                            "\"" + gauge.title + "\" installed its mouse list without registering it");
        // The flag lets the list's region join records_ only once, however often the gauge is
        // reinstalled, so later steps check it against its bytes at the first install.
        if (list != nullptr && !gauge.mouse_list_taken) {
            records_.add_mouse_list(list, gauge.title);
            gauge.mouse_list_taken = true;
        }
    }
    if (step.event.kind == EventKind::kill) {
        // At kill, every name the last install registered must be gone from the host, and the
        // mouse list must be uninstalled.
        for (const std::string& name : gauge.named_vars)
            if (host_.has_named_var(name))
                throw Violation("a registration left behind at kill",
                                "\"" + gauge.title + "\" left \"" + name + "\" registered");
        if (host_.installed_mouse_list(gauge.header) != nullptr)
            throw Violation("a registration left behind at kill",
                            "\"" + gauge.title + "\" left its mouse list with the host");
    }
}

void Panel::check_texts() {
    for (DrivenGauge& gauge : gauges_) {
        // Only installed gauges have their root's tree looked up in the host.
        if (!gauge.driver.installed()) continue;
        const standin::TreeState& tree = host_.tree(gauge.driver.root());
        for (std::size_t index = 0; index < tree.elements.size(); ++index) {
            const standin::ElementState& state = tree.elements[index];
            // Only string elements with a non-empty buffer are checked.
            if (state.element->kind != gauge::ELEMENT_STRING || state.text_buffer.empty()) continue;
            const auto* element = reinterpret_cast<const gauge::StringElement*>(state.element);
            const std::string text = state.text();
            const std::string where = "element " + std::to_string(index) + " of \"" + gauge.title + "\"";
            // A text as long as the buffer or longer means no zero was found inside it.
            if (text.size() >= standin::TEXT_BUFFER_SIZE)
                throw Violation("a text without its terminating zero",
                                where + " wrote no zero into its buffer");
            cover("texts checked against their char_count");
            // Compared as signed 64-bit, so a negative char_count fails any non-empty text; with
            // char_count 5, 12345 passes and 123456 fails.
            if (static_cast<std::int64_t>(text.size()) > element->char_count)
                throw Violation("a text longer than its element's char_count",
                                where + " shows \"" + text + "\", " + std::to_string(text.size()) +
                                    " characters for a char_count of " + std::to_string(element->char_count));
            // Every byte must be printable ASCII, 0x20 to 0x7E; a tab (9) fails, and so does a
            // byte above 127, which is read as a negative char.
            for (char c : text)
                if (c < 0x20 || c > 0x7E)
                    throw Violation(
                        "a text with a character that is not printable",
                        where + " holds the byte " + std::to_string(static_cast<unsigned char>(c)));
        }
    }
}

void Panel::check_records(const Step& step) {
    // Set only for a service step; it compares every bit against memory as it was just before the
    // callback.
    if (exact_records_) {
        cover("unknown service codes that changed nothing");
        if (auto difference = exact_records_->first_difference(); !difference.empty())
            throw Violation("an unknown service code changed something",
                            to_text(step.event) + ": " + difference);
    }
    // records_ then checks, on every step, the bits outside its ignored masks against their bytes
    // from when each region was added.
    if (auto difference = records_.first_difference(); !difference.empty())
        throw Violation("a record changed beyond its changeable bits",
                        to_text(step.event) + ": " + difference);
}

}  // namespace fuzz
