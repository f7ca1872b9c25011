/*
 * Binds a loaded module image to the host and drives its gauges through their lifecycle. Module
 * finds the exported Linkage and ImportTable, runs the entry point for process attach, writes the
 * host table into ImportTable and calls module_init, and calls module_deinit on destruction once
 * init has returned. gauge_headers walks the null-ended gauge_table that follows the Linkage
 * words, checking every cell and header against the module's memory; gauge() picks a header by
 * title or index and wraps it in a Gauge. Gauge runs install, initialize, update, generate, draw
 * and kill, using the header's own routines for version 610 or the service callback plus the
 * host's element-tree work for version 700, and asks the host to check after each piece of module
 * code.
 */
#include "host/loader/module.h"

#include <cmath>
#include <filesystem>

#include "host/isolation/pointer_checks.h"
#if defined(__EMSCRIPTEN__)
#include "host/loader/linked_module.h"
#endif

namespace standin {

using namespace gauge;

namespace {

// Index 64 may only hold the null end, so a table carries at most 64 headers.
constexpr std::size_t MAX_GAUGES = 64;
// Bound passed to module_text when a gauge title is read.
constexpr std::size_t MAX_TITLE_LENGTH = 256;

// Reads a routine pointer that lies offset bytes into the Linkage words; callers take offsets from
// offsetof on Linkage<1>.
const ModuleRoutine& linkage_routine(const std::int32_t* linkage, std::size_t offset) {
    return *reinterpret_cast<const ModuleRoutine*>(reinterpret_cast<const std::byte*>(linkage) + offset);
}

}  // namespace

// The Linkage words up to the gauge table must be readable, because the init and deinit routines
// are read from them. ImportTable must be writable, because connect stores host_table there.
// Resources are registered last, so a throw before that point leaves nothing for the host to
// remove.
Module::Module(Host& host, std::unique_ptr<ModuleImage> image) : host_(host), image_(std::move(image)) {
    linkage_ = static_cast<const std::int32_t*>(image_->find_export("Linkage"));
    import_table_ = static_cast<ImportTable*>(image_->find_export("ImportTable"));
    if (linkage_ == nullptr) throw HostError(image_->path() + ": the module exports no \"Linkage\"");
    if (import_table_ == nullptr) throw HostError(image_->path() + ": the module exports no \"ImportTable\"");
    require_module_memory(linkage_, LINKAGE_GAUGE_TABLE_OFFSET, ACCESS_READ, "Linkage");
    // The host writes host_table into it.
    require_module_memory(import_table_, sizeof(ImportTable), ACCESS_READ | ACCESS_WRITE, "ImportTable");
    host_.add_resources(image_->resource_handle(), image_.get());
}

// module_deinit runs only when connect saw module_init return; its exceptions are swallowed
// because a destructor must not throw. Resources are removed whether or not deinit ran.
Module::~Module() {
    if (initialised_) try {
            call_routine(code_address(linkage_routine(linkage_, offsetof(Linkage<1>, module_deinit))),
                         "module_deinit");
        } catch (const std::exception&) {
            // At unload nothing is left to report to.
        }
    host_.remove_resources(image_->resource_handle());
}

std::unique_ptr<Module> Module::load(Host& host, const std::string& path, const std::string& bitmap_dir) {
#if defined(__EMSCRIPTEN__)
    // The browser build has its modules linked in: the file's name names one of them.
    (void)bitmap_dir;
    // For example, "panels/clock.gau" selects the linked module named "clock".
    auto image = open_linked_module(std::filesystem::path(path).stem().string());
#else
    // Only a ".gau" suffix selects the shipped format; any other path is opened as a shared object
    // whose bitmaps come from bitmap_dir.
    auto image = path.ends_with(".gau") ? open_gau(path) : open_shared_object(path, bitmap_dir);
#endif
    auto module = std::make_unique<Module>(host, std::move(image));
    // start runs after construction, so if it throws, the Module is destroyed and the destructor
    // calls module_deinit only when init had finished.
    module->start();
    return module;
}

// Checks that the address is module code, then runs it with no arguments through call_module on
// the image that holds it, with a lambda that yields the routine's name.
void Module::call_routine(const void* routine, const char* name) {
    require_module_code(routine, std::string("Linkage ") + name);
    call_module(
        *image_holding(routine), [&] { call_module_routine(routine, {}); },
        [&] { return std::string(name); });
}

void Module::start() {
    // A zero answer is a refusal, as for a Windows DllMain.
    if (image_->call_entry_point(DLL_PROCESS_ATTACH) == 0)
        throw HostError(image_->path() + ": the entry point refused process attach");
    connect();
}

void Module::connect() {
    // Written before module_init so that init already finds the host's table.
    import_table_->host_table = host_.table();
    const ModuleRoutine init = linkage_routine(linkage_, offsetof(Linkage<1>, module_init));
    call_routine(code_address(init), "module_init");
    // Set only after module_init returns, so an init that throws leaves deinit uncalled.
    initialised_ = true;
    host_.check();
}

bool Module::connected() const {
    // False until connect has run, and false again if the module has overwritten host_table.
    return import_table_->host_table == host_.table();
}

std::vector<GaugeHeader*> Module::gauge_headers() const {
    auto* table = reinterpret_cast<GaugeHeader* const*>(reinterpret_cast<const std::byte*>(linkage_) +
                                                        LINKAGE_GAUGE_TABLE_OFFSET);
    std::vector<GaugeHeader*> headers;
    for (std::size_t i = 0;; ++i) {
        const std::string entry = "Linkage gauge_table[" + std::to_string(i) + "]";
        // Each cell is checked before it is read, including the null end, so a table that runs
        // into unreadable memory throws instead of faulting.
        require_module_memory(table + i, sizeof(GaugeHeader*), ACCESS_READ, entry);
        if (table[i] == nullptr) return headers;
        // This test comes after the null test: 64 headers followed by a null at index 64 pass,
        // while a non-null cell at index 64 throws.
        if (i == MAX_GAUGES)
            throw HostError(image_->path() + ": gauge_table has no null end within " +
                            std::to_string(MAX_GAUGES) + " gauges");
        require_module_memory(table[i], sizeof(GaugeHeader), ACCESS_READ, entry + ", the GaugeHeader,");
        headers.push_back(table[i]);
    }
}

std::string Module::title_of(const GaugeHeader* header, std::size_t index) {
    return module_text(header->title, MAX_TITLE_LENGTH,
                       "the GaugeHeader of gauge " + std::to_string(index) + ": its title");
}

std::vector<std::string> Module::titles() const {
    std::vector<std::string> titles;
    const auto headers = gauge_headers();
    for (std::size_t i = 0; i < headers.size(); ++i) titles.push_back(title_of(headers[i], i));
    return titles;
}

std::string Module::quoted_titles() const {
    std::string known;
    // Titles {"A", "B"} give "A", "B" with each title in quotes; no titles gives "none".
    for (const std::string& title : titles()) known += (known.empty() ? "\"" : ", \"") + title + "\"";
    return known.empty() ? "none" : known;
}

Gauge Module::gauge(std::string_view title) {
    // The headers and titles are read again on every lookup, and the first header with a matching
    // title wins when titles repeat.
    const auto headers = gauge_headers();
    for (std::size_t i = 0; i < headers.size(); ++i)
        if (title == title_of(headers[i], i)) return Gauge(host_, *this, headers[i], i);
    throw HostError(image_->path() + " has no gauge \"" + std::string(title) + "\"; its gauges are " +
                    quoted_titles());
}

Gauge Module::gauge(std::size_t index) {
    auto headers = gauge_headers();
    if (index >= headers.size())
        throw HostError(image_->path() + ": no gauge number " + std::to_string(index));
    return Gauge(host_, *this, headers[index], index);
}

Gauge::Gauge(Host& host, Module& module, GaugeHeader* header, std::size_t index)
    : host_(host), module_(module), header_(header), title_(Module::title_of(header, index)) {
    if (header_->version != HEADER_VERSION_610 && header_->version != HEADER_VERSION_700)
        throw HostError("gauge \"" + title_ + "\": header version " + std::to_string(header_->version) +
                        " is neither 610 nor 700");
}

ElementHeader* Gauge::root() const {
    // Only the element_list cell is checked before it is dereferenced; the root it holds is
    // returned as found.
    if (auto problem = pointer_problem(header_->element_list, sizeof(ElementHeader*), ACCESS_READ);
        !problem.empty())
        throw HostError("gauge \"" + title_ + "\": element_list " + problem);
    return *header_->element_list;
}

ElementHeader& Gauge::element(std::size_t index) const {
    // Recomputes the drawing order on every call, so indices follow the tree as it stands now.
    auto order = elements();
    if (index >= order.size()) throw HostError("the gauge has no element " + std::to_string(index));
    return *order[index];
}

void Gauge::require_connected(std::string_view step) const {
    if (!module_.connected())
        throw HostError(std::string(step) + " called before the host wrote host_table into ImportTable");
}

void Gauge::require_installed(std::string_view step) const {
    require_connected(step);
    // Every stage is handled: loaded and killed throw, and installed passes.
    switch (host_.stage(header_)) {
        case Host::Stage::loaded:
            throw HostError(std::string(step) + " called before install");
        case Host::Stage::killed:
            throw HostError(std::string(step) + " called after kill");
        case Host::Stage::installed:
            break;
    }
}

std::uint32_t Gauge::call(const void* code, const char* what, std::initializer_list<std::uint32_t> arguments,
                          bool returns_word) {
    // One executable byte at the entry is what the check asks for.
    if (auto problem = pointer_problem(code, 1, ACCESS_EXECUTE); !problem.empty())
        throw HostError("gauge \"" + title_ + "\": " + what + " " + problem);
    std::uint32_t result = 0;
    call_module(
        *image_holding(code),
        [&] {
            // returns_word decides whether the return register is kept; otherwise the result stays
            // 0.
            if (returns_word)
                result = call_module_code(code, arguments);
            else
                call_module_routine(code, arguments);
        },
        [&] { return "gauge \"" + title_ + "\", " + what; });
    // Runs after every gauge call, so problems the host recorded while the code ran surface at
    // this step.
    host_.check();
    return result;
}

bool Gauge::installed() const {
    return host_.stage(header_) == Host::Stage::installed;
}

void Gauge::install() {
    require_connected("install");
    if (installed()) throw HostError("install called twice without kill");
    // For version 700, the host builds the element tree and checks the mouse list before marking
    // the gauge installed and sending SERVICE_INSTALL. In both branches the stage is set before
    // module code runs, so the gauge counts as installed while its own code runs.
    if (header_->version == HEADER_VERSION_700) {
        host_.install_tree(root(), module_.image().resource_handle());
        host_.check_mouse_list(header_->mouse_rects, title_);
        host_.check();
        host_.set_stage(header_, Host::Stage::installed);
        const ServiceCallback callback = header_->service_callback;
        call(code_address(callback), "service_callback (SERVICE_INSTALL)",
             {argument_word(header_), SERVICE_INSTALL, 0});
    } else {
        const InstallRoutine routine = header_->install_routine;
        host_.set_stage(header_, Host::Stage::installed);
        call(code_address(routine), "install_routine", {argument_word(module_.image().resource_handle())});
    }
}

void Gauge::initialize() {
    require_installed("initialize");
    // Version 700 has no initialize step; the call is accepted and does nothing.
    if (header_->version != HEADER_VERSION_700) {
        const GaugeRoutine routine = header_->initialize_routine;
        call(code_address(routine), "initialize_routine");
    }
}

void Gauge::update() {
    require_installed("update");
    if (header_->version == HEADER_VERSION_700) {
        const ServiceCallback callback = header_->service_callback;
        // The callback runs before update_tree, so the tree update sees whatever the callback
        // changed.
        call(code_address(callback), "service_callback (SERVICE_UPDATE)",
             {argument_word(header_), SERVICE_UPDATE, 0});
        host_.update_tree(root());
        host_.check();
    } else {
        const GaugeRoutine routine = header_->update_routine;
        call(code_address(routine), "update_routine");
    }
}

void Gauge::generate(std::uint32_t phase) {
    require_installed("generate");
    // Only version 610 has a generate routine; for 700 the call is a no-op.
    if (header_->version != HEADER_VERSION_700) {
        const GenerateRoutine routine = header_->generate_routine;
        call(code_address(routine), "generate_routine", {phase});
    }
}

std::vector<ElementHeader*> Gauge::draw() {
    require_installed("draw");
    if (header_->version == HEADER_VERSION_700) {
        host_.draw_tree(root());
        host_.check();
    } else {
        const GaugeRoutine routine = header_->draw_routine;
        call(code_address(routine), "draw_routine");
    }
    std::vector<ElementHeader*> drawn;
    // Both versions report the drawn elements from the host's tree state, in the order the host
    // recorded them.
    const TreeState& tree = host_.tree(root());
    for (std::size_t index : tree.drawn) drawn.push_back(tree.elements[index].element);
    return drawn;
}

void Gauge::kill() {
    require_installed("kill");
    if (header_->version == HEADER_VERSION_700) {
        const ServiceCallback callback = header_->service_callback;
        // Marked killed before the callback runs. kill_tree runs whether or not the callback
        // throws, and the error is then rethrown; host_.check runs only when the callback
        // succeeded.
        host_.set_stage(header_, Host::Stage::killed);
        try {
            call(code_address(callback), "service_callback (SERVICE_KILL)",
                 {argument_word(header_), SERVICE_KILL, 0});
        } catch (...) {
            host_.kill_tree(root());
            throw;
        }
        host_.kill_tree(root());
        host_.check();
    } else {
        const GaugeRoutine routine = header_->kill_routine;
        host_.set_stage(header_, Host::Stage::killed);
        call(code_address(routine), "kill_routine");
    }
}

void Gauge::service(std::uint32_t code, std::uint32_t data) {
    // Needs only a connection, not an installed gauge, so tests can send any code at any stage.
    require_connected("service callback");
    if (header_->service_callback == nullptr) throw HostError("the gauge has no service callback");
    const ServiceCallback callback = header_->service_callback;
    call(code_address(callback), "service_callback", {argument_word(header_), code, data});
}

const MouseRect* Gauge::mouse_list() const {
    const MouseRect* list = nullptr;
    if (header_->version == HEADER_VERSION_700)
        list = installed() ? header_->mouse_rects : nullptr;
    else
        list = host_.mouse_rects_registered(header_) ? host_.installed_mouse_list(header_) : nullptr;
    // The list was checked when it was handed over, but the module may have changed it since.
    if (list != nullptr)
        if (auto text = unreadable_mouse_rows(list); !text.empty())
            throw HostError("mouse list of \"" + title_ + "\": " + text);
    return list;
}

bool Gauge::click(std::int32_t x, std::int32_t y, std::uint32_t flags) {
    const MouseRect* list = mouse_list();
    // Returns false when no list is in use, when no row holds the point, or when the row's
    // mouse_flags share no bit with flags.
    if (list == nullptr) return false;
    const MouseRect* row = hit_test(list, x, y);
    if (row == nullptr || (row->mouse_flags & flags) == 0) return false;
    // The point lies in a page of its own, where a handler that writes past it faults.
    static IsolatedPages point_page(sizeof(MousePoint));
    auto* point = reinterpret_cast<MousePoint*>(point_page.data());
    *point = {x, y};
    // Row number is the pointer difference from the start of the list, e.g. 2 for the third row.
    const std::string what = "the mouse handler of row " + std::to_string(row - list);
    if (const auto result = static_cast<std::int32_t>(
            call(code_address(row->handler), what.c_str(), {argument_word(point), flags}, true));
        result != 0)
        host_.problem("the handler of mouse row " + std::to_string(row - list) + " returned " +
                      std::to_string(result) + " instead of 0");
    host_.check();
    return true;
}

Hover Gauge::hover(std::int32_t x, std::int32_t y) const {
    const MouseRect* list = mouse_list();
    // An empty Hover stands for no cursor and no help id.
    return list != nullptr ? standin::hover(list, x, y) : Hover{};
}

std::vector<double> Gauge::shown(std::size_t index) const {
    return host_.tree(root()).state_of(&element(index)).shown;
}

double Gauge::shown_value(std::size_t index) const {
    auto values = shown(index);
    // Throws instead of inventing a value when the element's update callbacks have not reported
    // yet.
    if (values.empty()) throw HostError("element " + std::to_string(index) + " has shown nothing yet");
    return values.front();
}

std::string Gauge::text(std::size_t index) const {
    return host_.tree(root()).state_of(&element(index)).text();
}

std::pair<std::int32_t, std::int32_t> Gauge::size() const {
    // The size is the host's picture for the tree, so it depends on install having built that
    // tree.
    const HostPicture& picture = host_.tree(root()).picture;
    return {picture.width, picture.height};
}

}  // namespace standin
