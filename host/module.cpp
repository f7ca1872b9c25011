/*
 * Binds a loaded module image to the host and drives its gauges. load picks the PE loader for .gau
 * files and dlopen otherwise. It then calls the entry point with process attach, writes the host's
 * table into the module's ImportTable, and runs module_init. A Gauge takes one gauge header
 * through install, initialize, update, generate, draw and kill. Version-700 headers go through
 * service_callback and the host's element tree, other versions through their own routines. Each
 * step first checks the stage the host records and ends with host_.check().
 */
#include "module.h"

#include <cmath>

namespace standin {

using namespace gauge;

Module::Module(Host& host, std::unique_ptr<ModuleImage> image) : host_(host), image_(std::move(image)) {
    linkage_ = static_cast<const std::int32_t*>(image_->find_export("Linkage"));
    import_table_ = static_cast<ImportTable*>(image_->find_export("ImportTable"));
    // Both exports are required here before the resources are registered, so a failed construction
    // leaves nothing registered with the host.
    if (linkage_ == nullptr) throw HostError(image_->path() + ": the module exports no \"Linkage\"");
    if (import_table_ == nullptr) throw HostError(image_->path() + ": the module exports no \"ImportTable\"");
    host_.add_resources(image_->resource_handle(), image_.get());
}

Module::~Module() {
    // module_deinit runs only if connect completed module_init. A module whose entry point refused
    // attach, or which threw before init, is not deinitialised.
    if (initialised_) reinterpret_cast<const Linkage<1>*>(linkage_)->module_deinit();
    host_.remove_resources(image_->resource_handle());
}

std::unique_ptr<Module> Module::load(Host& host, const std::string& path, const std::string& bitmap_dir) {
    auto image = path.ends_with(".gau") ? open_gau(path) : open_shared_object(path, bitmap_dir);
    // start runs after construction, so if it throws, the unique_ptr destroys the Module, which
    // removes its resources.
    auto module = std::make_unique<Module>(host, std::move(image));
    module->start();
    return module;
}

void Module::start() {
    if (image_->call_entry_point(DLL_PROCESS_ATTACH) == 0)
        throw HostError(image_->path() + ": the entry point refused process attach");
    connect();
}

void Module::connect() {
    // host_table is written before module_init so that module_init can already call the host;
    // connected() tests exactly this pointer.
    import_table_->host_table = host_.table();
    reinterpret_cast<const Linkage<1>*>(linkage_)->module_init();
    initialised_ = true;
}

bool Module::connected() const {
    return import_table_->host_table == host_.table();
}

std::vector<GaugeHeader*> Module::gauge_headers() const {
    // The gauge table is an array of pointers at a fixed offset inside Linkage, ended by a null.
    auto* table = reinterpret_cast<GaugeHeader* const*>(reinterpret_cast<const std::byte*>(linkage_) +
                                                        LINKAGE_GAUGE_TABLE_OFFSET);
    std::vector<GaugeHeader*> headers;
    for (constexpr std::size_t max_gauges = 64; table[headers.size()] != nullptr;) {
        headers.push_back(table[headers.size()]);
        // A throw follows as soon as 64 entries have been collected, so at most 63 gauges are ever
        // returned.
        if (headers.size() == max_gauges) throw HostError(image_->path() + ": gauge_table has no null end");
    }
    return headers;
}

std::vector<std::string> Module::titles() const {
    std::vector<std::string> titles;
    for (GaugeHeader* header : gauge_headers())
        titles.emplace_back(header->title != nullptr ? header->title : "");
    return titles;
}

std::string Module::quoted_titles() const {
    std::string known;
    // For example, titles A and B give "A", "B" with their quotes. A module with no gauges gives
    // none, but a gauge with no title still adds "".
    for (const std::string& title : titles()) known += (known.empty() ? "\"" : ", \"") + title + "\"";
    return known.empty() ? "none" : known;
}

Gauge Module::gauge(std::string_view title) {
    // The first gauge whose title matches wins; gauges without a title never match.
    for (GaugeHeader* header : gauge_headers())
        if (header->title != nullptr && title == header->title) return Gauge(host_, *this, header);
    throw HostError(image_->path() + " has no gauge \"" + std::string(title) + "\"; its gauges are " +
                    quoted_titles());
}

Gauge Module::gauge(std::size_t index) {
    auto headers = gauge_headers();
    if (index >= headers.size())
        throw HostError(image_->path() + ": no gauge number " + std::to_string(index));
    return Gauge(host_, *this, headers[index]);
}

ElementHeader& Gauge::element(std::size_t index) const {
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
    // loaded means never installed; killed means kill ran. Either stage refuses every step that
    // needs an installed gauge.
    switch (host_.stage(header_)) {
        case Host::Stage::loaded:
            throw HostError(std::string(step) + " called before install");
        case Host::Stage::killed:
            throw HostError(std::string(step) + " called after kill");
        case Host::Stage::installed:
            break;
    }
}

bool Gauge::installed() const {
    return host_.stage(header_) == Host::Stage::installed;
}

void Gauge::install() {
    require_connected("install");
    if (installed()) throw HostError("install called twice without kill");
    // For version 700 the stage is set before SERVICE_INSTALL is sent. This lets steps taken from
    // inside the callback pass require_installed.
    if (header_->version == HEADER_VERSION_700) {
        host_.install_tree(root(), module_.image().resource_handle());
        host_.check_mouse_list(header_->mouse_rects, header_->title);
        host_.set_stage(header_, Host::Stage::installed);
        header_->service_callback(header_, SERVICE_INSTALL, 0);
    } else {
        header_->install_routine(module_.image().resource_handle());
        host_.set_stage(header_, Host::Stage::installed);
    }
    host_.check();
}

void Gauge::initialize() {
    require_installed("initialize");
    // Version-700 gauges have no initialize or generate routine, so these steps only check the
    // stage and the host.
    if (header_->version != HEADER_VERSION_700) header_->initialize_routine();
    host_.check();
}

void Gauge::update() {
    require_installed("update");
    if (header_->version == HEADER_VERSION_700) {
        // The gauge's update callback runs before the tree is updated, so the tree reads values
        // the callback has just set.
        header_->service_callback(header_, SERVICE_UPDATE, 0);
        host_.update_tree(root());
    } else {
        header_->update_routine();
    }
    host_.check();
}

void Gauge::generate(std::uint32_t phase) {
    require_installed("generate");
    if (header_->version != HEADER_VERSION_700) header_->generate_routine(phase);
    host_.check();
}

std::vector<ElementHeader*> Gauge::draw() {
    require_installed("draw");
    if (header_->version == HEADER_VERSION_700)
        host_.draw_tree(root());
    else
        header_->draw_routine();
    host_.check();
    std::vector<ElementHeader*> drawn;
    const TreeState& tree = host_.tree(root());
    // The elements are returned in the order the host recorded them as drawn during this draw.
    for (std::size_t index : tree.drawn) drawn.push_back(tree.elements[index].element);
    return drawn;
}

void Gauge::kill() {
    require_installed("kill");
    if (header_->version == HEADER_VERSION_700) {
        header_->service_callback(header_, SERVICE_KILL, 0);
        host_.kill_tree(root());
    } else {
        header_->kill_routine();
    }
    // After kill, install is allowed again, because installed() is false for the killed stage.
    host_.set_stage(header_, Host::Stage::killed);
    host_.check();
}

void Gauge::service(std::uint32_t code, std::uint32_t data) {
    // Unlike the other steps this needs only a connected module, not an installed gauge, so any
    // service code can be sent in any stage.
    require_connected("service callback");
    if (header_->service_callback == nullptr) throw HostError("the gauge has no service callback");
    header_->service_callback(header_, code, data);
    host_.check();
}

const MouseRect* Gauge::mouse_list() const {
    if (header_->version == HEADER_VERSION_700) return installed() ? header_->mouse_rects : nullptr;
    // Gauges of other versions get a mouse list only once one has been registered with the host.
    return host_.mouse_rects_registered(header_) ? host_.installed_mouse_list(header_) : nullptr;
}

bool Gauge::click(std::int32_t x, std::int32_t y, std::uint32_t flags) {
    const MouseRect* list = mouse_list();
    if (list == nullptr) return false;
    const MouseRect* row = hit_test(list, x, y);
    // A click counts only if a row is hit and that row accepts at least one of the given flags.
    if (row == nullptr || (row->mouse_flags & flags) == 0) return false;
    MousePoint point{x, y};
    // A nonzero return is reported to the host as a problem rather than thrown. The row is named
    // by its index in the list.
    if (const std::int32_t result = row->handler(&point, flags); result != 0)
        host_.problem("the handler of mouse row " + std::to_string(row - list) + " returned " +
                      std::to_string(result) + " instead of 0");
    host_.check();
    return true;
}

Hover Gauge::hover(std::int32_t x, std::int32_t y) const {
    const MouseRect* list = mouse_list();
    return list != nullptr ? standin::hover(list, x, y) : Hover{};
}

std::vector<double> Gauge::shown(std::size_t index) const {
    return host_.tree(root()).state_of(&element(index)).shown;
}

double Gauge::shown_value(std::size_t index) const {
    auto values = shown(index);
    // The first shown value is returned; an element that has shown nothing throws rather than
    // inventing one.
    if (values.empty()) throw HostError("element " + std::to_string(index) + " has shown nothing yet");
    return values.front();
}

std::string Gauge::text(std::size_t index) const {
    return host_.tree(root()).state_of(&element(index)).text();
}

std::pair<std::int32_t, std::int32_t> Gauge::size() const {
    const HostPicture& picture = host_.tree(root()).picture;
    return {picture.width, picture.height};
}

}  // namespace standin
