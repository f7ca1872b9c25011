/*
 * Stands in for the simulator's side of the panel interface. A single active Host fills a table of
 * entry points, each of which logs the module's call with its arguments and passes it to a Host
 * member. Those members keep per-gauge state: installed element trees in drawing order, mouse
 * lists and whether they are registered, named-variable cells, and key events. Faults a module
 * makes are collected as problems and not thrown, because throwing would unwind into the module's
 * frames; check() then raises them together. A tree must be installed before it is updated, drawn
 * or killed, and a mouse list needs the gauge's tree installed first.
 */
#include "host.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "framework/icon.h"
#include "framework/moving_image.h"
#include "framework/needle.h"
#include "framework/static_image.h"
#include "framework/string_element.h"
#include "mouse_list.h"

namespace standin {

using namespace gauge;

namespace {

// The one Host that the entry points and the import functions reach; only the constructor and
// destructor set it.
Host* active_host = nullptr;

// Keeps the low 32 bits of a pointer, enough for the addresses a 32-bit module passes, so the call
// log stores plain words.
std::uint32_t word(const void* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

std::string describe(const ElementHeader* element) {
    return "element (kind " + std::to_string(element->kind) + ", bitmap " +
           std::to_string(element->bitmap_id) + ")";
}

// Modules built for Windows keep the stack 4-byte aligned; the host's own code expects more.
#define HOST_ENTRY GAUGE_CALL __attribute__((force_align_arg_pointer))

// Query, initialize and generate change no state here: they only log the call and report a problem
// when the tree is not installed.
void HOST_ENTRY query_elements(ElementHeader* root) {
    Host& host = Host::active();
    host.record({"query_elements", {word(root)}, {}});
    host.installed_tree(root, "query_elements");
}
void HOST_ENTRY install_elements(ElementHeader* root, ResourceHandle resource_handle) {
    Host& host = Host::active();
    host.record({"install_elements", {word(root), word(resource_handle)}, {}});
    host.install_tree(root, resource_handle);
}
void HOST_ENTRY initialize_elements(ElementHeader* root) {
    Host& host = Host::active();
    host.record({"initialize_elements", {word(root)}, {}});
    host.installed_tree(root, "initialize_elements");
}
void HOST_ENTRY update_elements(ElementHeader* root) {
    Host& host = Host::active();
    host.record({"update_elements", {word(root)}, {}});
    host.update_tree(root);
}
void HOST_ENTRY generate_elements(ElementHeader* root, std::uint32_t phase) {
    Host& host = Host::active();
    host.record({"generate_elements", {word(root), phase}, {}});
    host.installed_tree(root, "generate_elements");
}
void HOST_ENTRY draw_elements(ElementHeader* root) {
    Host& host = Host::active();
    host.record({"draw_elements", {word(root)}, {}});
    host.draw_tree(root);
}
void HOST_ENTRY kill_elements(ElementHeader* root) {
    Host& host = Host::active();
    host.record({"kill_elements", {word(root)}, {}});
    host.kill_tree(root);
}
void HOST_ENTRY install_mouse_rects(const MouseRect* list, GaugeHeader* gauge, void* size_ref) {
    Host& host = Host::active();
    host.record({"install_mouse_rects", {word(list), word(gauge), word(size_ref)}, {}});
    host.on_install_mouse_rects(list, gauge, size_ref);
}
void HOST_ENTRY register_mouse_rects(const MouseRect* list, GaugeHeader* gauge) {
    Host& host = Host::active();
    host.record({"register_mouse_rects", {word(list), word(gauge)}, {}});
    host.on_register_mouse_rects(list, gauge);
}
void HOST_ENTRY unregister_mouse_rects(const MouseRect* list, GaugeHeader* gauge) {
    Host& host = Host::active();
    host.record({"unregister_mouse_rects", {word(list), word(gauge)}, {}});
    host.on_unregister_mouse_rects(list, gauge);
}
void HOST_ENTRY send_key_event(std::uint32_t event_id, std::uint32_t value) {
    Host& host = Host::active();
    host.record({"send_key_event", {event_id, value}, {}});
    host.on_send_key_event(event_id, value);
}
void HOST_ENTRY register_named_var(std::int32_t* cell, std::int32_t type_code, const char* name) {
    Host& host = Host::active();
    host.record({"register_named_var",
                 {word(cell), static_cast<std::uint32_t>(type_code), word(name)},
                 name != nullptr ? name : ""});
    host.on_register_named_var(cell, type_code, name);
}
void HOST_ENTRY read_token_var(ModuleVar* var) {
    Host& host = Host::active();
    host.record({"read_token_var", {word(var)}, {}});
    host.on_read_token_var(var);
}
void HOST_ENTRY unregister_named_var(const char* name) {
    Host& host = Host::active();
    host.record({"unregister_named_var", {word(name)}, name != nullptr ? name : ""});
    host.on_unregister_named_var(name);
}

// Slots the host does not offer: a module that calls one has a wrong slot number, and nothing sensible
// can follow, as the caller's stack would no longer match.
template <std::size_t Slot>
void GAUGE_CALL slot_not_offered() {
    // Aborts rather than throws, since an exception would unwind through module frames whose stack
    // no longer matches.
    std::fprintf(
        stderr, "host stand-in: a module called slot %zu, which is not one of the host's operations\n", Slot);
    std::abort();
}

// Expands to one assignment per slot index, so each unused slot gets its own stub that can name
// its slot number.
template <std::size_t... Slots>
void fill_unused(HostPanelTable& table, std::index_sequence<Slots...>) {
    ((table.slot[Slots] = reinterpret_cast<void*>(&slot_not_offered<Slots>)), ...);
}

}  // namespace

// Only string elements get a buffer, so every other element gives an empty text; the text stops at
// the first zero or after TEXT_BUFFER_SIZE bytes, never reaching into the guard.
std::string ElementState::text() const {
    if (text_buffer.empty()) return {};
    return std::string(text_buffer.data(), strnlen(text_buffer.data(), TEXT_BUFFER_SIZE));
}

// Linear search over the tree's elements in drawing order; an element from another tree throws.
ElementState& TreeState::state_of(const ElementHeader* element) {
    for (ElementState& state : elements)
        if (state.element == element) return state;
    throw HostError("element is not part of this tree");
}

Host::Host() {
    if (active_host != nullptr) throw HostError("only one host stand-in can be active at a time");
    // Every slot first gets an aborting stub, then the offered operations overwrite theirs, so no
    // slot is ever left null.
    fill_unused(table_, std::make_index_sequence<HOST_TABLE_SLOTS>());
    table_.slot[SLOT_QUERY_ELEMENTS] = reinterpret_cast<void*>(&query_elements);
    table_.slot[SLOT_INSTALL_ELEMENTS] = reinterpret_cast<void*>(&install_elements);
    table_.slot[SLOT_INITIALIZE_ELEMENTS] = reinterpret_cast<void*>(&initialize_elements);
    table_.slot[SLOT_UPDATE_ELEMENTS] = reinterpret_cast<void*>(&update_elements);
    table_.slot[SLOT_GENERATE_ELEMENTS] = reinterpret_cast<void*>(&generate_elements);
    table_.slot[SLOT_DRAW_ELEMENTS] = reinterpret_cast<void*>(&draw_elements);
    table_.slot[SLOT_KILL_ELEMENTS] = reinterpret_cast<void*>(&kill_elements);
    table_.slot[SLOT_INSTALL_MOUSE_RECTS] = reinterpret_cast<void*>(&install_mouse_rects);
    table_.slot[SLOT_REGISTER_MOUSE_RECTS] = reinterpret_cast<void*>(&register_mouse_rects);
    table_.slot[SLOT_UNREGISTER_MOUSE_RECTS] = reinterpret_cast<void*>(&unregister_mouse_rects);
    table_.slot[SLOT_SEND_KEY_EVENT] = reinterpret_cast<void*>(&send_key_event);
    table_.slot[SLOT_REGISTER_NAMED_VAR] = reinterpret_cast<void*>(&register_named_var);
    table_.slot[SLOT_READ_TOKEN_VAR] = reinterpret_cast<void*>(&read_token_var);
    table_.slot[SLOT_UNREGISTER_NAMED_VAR] = reinterpret_cast<void*>(&unregister_named_var);
    // Becomes both the target of the panel entry points and the import host for the Win32 and
    // sound imports; the destructor clears both links.
    active_host = this;
    set_import_host(this);
}

Host::~Host() {
    set_import_host(nullptr);
    active_host = nullptr;
}

// Called from module code, so a missing host ends the process instead of throwing into the
// module's frames.
Host& Host::active() {
    if (active_host == nullptr) {
        std::fprintf(stderr, "host stand-in: a module called the host while no host is active\n");
        std::abort();
    }
    return *active_host;
}

// A token that was never set reads as 0.0.
double Host::token(std::int32_t token_id) const {
    auto found = tokens_.find(token_id);
    return found == tokens_.end() ? 0.0 : found->second;
}

// Writes straight into the module's own cell, which stays registered until the module unregisters
// the name.
void Host::set_named_var(std::string_view name, std::int32_t value) {
    auto found = named_vars_.find(name);
    if (found == named_vars_.end())
        throw HostError("no named variable \"" + std::string(name) + "\" is registered");
    *found->second = value;
}

std::optional<std::int32_t> Host::named_var(std::string_view name) const {
    auto found = named_vars_.find(name);
    if (found == named_vars_.end()) return std::nullopt;
    return *found->second;
}

std::vector<std::string> Host::operations() const {
    std::vector<std::string> names;
    for (const HostCall& call : calls_) names.push_back(call.operation);
    return names;
}

// Joins all pending problems with "; " (for example "a" and "b" give "a; b"), clears them so the
// next check starts fresh, then throws once.
void Host::check() {
    if (problems_.empty()) return;
    std::string message;
    for (const std::string& text : problems_) message += (message.empty() ? "" : "; ") + text;
    problems_.clear();
    throw HostError(message);
}

// Links a resource handle to its module image; install_elements looks up bitmaps through this map,
// so a module's resources must be added before its trees are installed.
void Host::add_resources(void* resource_handle, const ModuleImage* image) {
    resources_[resource_handle] = image;
}
void Host::remove_resources(void* resource_handle) {
    resources_.erase(resource_handle);
}

TreeState& Host::tree(const ElementHeader* root) {
    auto found = trees_.find(root);
    if (found == trees_.end()) throw HostError("the element tree is not installed");
    return *found->second;
}
const TreeState& Host::tree(const ElementHeader* root) const {
    auto found = trees_.find(root);
    if (found == trees_.end()) throw HostError("the element tree is not installed");
    return *found->second;
}

// Unlike tree(), reports a problem and returns null, because it serves calls coming from module
// code.
TreeState* Host::installed_tree(ElementHeader* root, std::string_view operation) {
    auto found = trees_.find(root);
    if (found != trees_.end()) return found->second.get();
    problem(std::string(operation) + " on an element tree that is not installed");
    return nullptr;
}

// A gauge with no recorded stage counts as loaded.
Host::Stage Host::stage(const GaugeHeader* gauge) const {
    auto found = stages_.find(gauge);
    return found == stages_.end() ? Stage::loaded : found->second;
}

// Preorder walk: an element first, then each child in array order, so the root comes first and
// becomes the background. A next_elements pointer of null marks a leaf; an array must hold at
// least one element before its null end. An element met twice, or a 257th element, throws.
std::vector<ElementHeader*> drawing_order(ElementHeader* root) {
    std::vector<ElementHeader*> order;
    std::set<const ElementHeader*> seen;
    constexpr std::size_t max_elements = 256;
    auto visit = [&](auto& self, ElementHeader* element) -> void {
        if (!seen.insert(element).second) throw HostError(describe(element) + " occurs twice in the tree");
        if (order.size() == max_elements) throw HostError("element tree has more than 256 elements");
        order.push_back(element);
        if (element->next_elements == nullptr) return;
        if (element->next_elements[0] == nullptr)
            throw HostError(describe(element) + " has an empty next_elements array; a leaf has null there");
        for (ElementHeader* const* next = element->next_elements; *next != nullptr; ++next) self(self, *next);
    };
    if (root == nullptr) throw HostError("the gauge's element_list cell holds no root element");
    visit(visit, root);
    return order;
}

// Needs a row with key 0 among the first 32; a list whose end lies further on counts as
// unterminated.
std::string failure_list_problem(const FailureRecord* list) {
    constexpr int max_rows = 32;
    for (int row = 0; row < max_rows; ++row)
        if (list[row].key == 0) return {};
    return "failure list has no end row (key 0) within " + std::to_string(max_rows) + " rows";
}

// Values must rise strictly; for example, values 0, 10, 10 fail at row 2 because 10 is not above
// 10.
std::string calibration_problem(const NonlinearityEntry* rows, std::int32_t count) {
    if (rows == nullptr || count < 2) return "needle has no calibration table of two rows or more";
    for (std::int32_t row = 1; row < count; ++row)
        if (!(rows[row].value > rows[row - 1].value))
            return "calibration table values do not ascend at row " + std::to_string(row) + " (" +
                   std::to_string(rows[row - 1].value) + " then " + std::to_string(rows[row].value) + ")";
    return {};
}

// A duplicate install, an unknown resource handle or a malformed tree stops the install with no
// state kept; the failure-list, calibration and bitmap faults found below are reported, but the
// tree is still installed.
void Host::install_tree(ElementHeader* root, void* resource_handle) {
    if (trees_.contains(root)) {
        problem("install_elements on an element tree that is already installed");
        return;
    }
    auto module = resources_.find(resource_handle);
    if (module == resources_.end()) {
        problem("install_elements with a resource handle that names no loaded module");
        return;
    }
    std::vector<ElementHeader*> order;
    try {
        order = drawing_order(root);
    } catch (const HostError& error) {
        problem(error.what());
        return;
    }
    auto tree = std::make_unique<TreeState>();
    tree->root = root;
    for (ElementHeader* element : order) {
        ElementState state{.element = element};
        if (element->failures != nullptr)
            if (auto text = failure_list_problem(element->failures); !text.empty())
                problem(describe(element) + ": " + text);
        if (element->kind == ELEMENT_NEEDLE) {
            auto* needle = reinterpret_cast<NeedleElement*>(element);
            if (auto text = calibration_problem(needle->nonlinearity, needle->nonlinearity_count);
                !text.empty())
                problem(describe(element) + ": " + text);
        }
        if (element->kind == ELEMENT_STRING) {
            // Buffer and guard start all zero, so a nonzero byte in the guard after a callback
            // shows an overrun.
            state.text_buffer.assign(TEXT_BUFFER_SIZE + TEXT_GUARD_SIZE, '\0');
        } else if (element->bitmap_id != NO_BITMAP) {
            auto bitmap = module->second->load_bitmap(element->bitmap_id);
            if (!bitmap)
                problem(describe(element) + ": the module has no bitmap " +
                        std::to_string(element->bitmap_id));
            else
                state.bitmap = std::make_shared<const Bitmap>(std::move(*bitmap));
        }
        tree->elements.push_back(std::move(state));
    }
    // drawing_order always returns at least the root, so front() is the root's state; without a
    // bitmap the picture's size is 0 by 0.
    const ElementState& background = tree->elements.front();
    tree->picture = {.resource_id = static_cast<std::uint32_t>(root->bitmap_id),
                     .width = background.bitmap ? background.bitmap->width : 0,
                     .height = background.bitmap ? background.bitmap->height : 0};
    // Only a version-610 static root gets host_image, pointing into this TreeState; kill_tree
    // clears it before the state is destroyed.
    if (root->kind == ELEMENT_STATIC && root->gauge != nullptr && root->gauge->version == HEADER_VERSION_610)
        reinterpret_cast<StaticImageElement*>(root)->host_image = &tree->picture;
    trees_[root] = std::move(tree);
}

void Host::update_tree(ElementHeader* root) {
    TreeState* tree = installed_tree(root, "update_elements");
    if (tree == nullptr) return;
    // Only a variable with a nonzero token_id is refreshed from the host's tokens; a variable with
    // token 0 keeps what the module put there.
    auto refresh = [this](ModuleVar& var) {
        if (var.token_id != 0) var.value = token(var.token_id);
    };
    auto run = [&](ModuleVar& var, UpdateCallback callback) {
        refresh(var);
        return callback != nullptr ? callback(&var) : var.value;
    };
    // Elements update in drawing order; static images and other kinds have no source variable and
    // keep their earlier shown values.
    for (ElementState& state : tree->elements) {
        ElementHeader* element = state.element;
        switch (element->kind) {
            case ELEMENT_NEEDLE: {
                auto* needle = reinterpret_cast<NeedleElement*>(element);
                state.shown = {run(needle->source_var, needle->update_callback)};
                break;
            }
            case ELEMENT_ICON: {
                auto* icon = reinterpret_cast<IconElement*>(element);
                state.shown = {run(icon->source_var, icon->update_callback)};
                break;
            }
            case ELEMENT_MOVING: {
                auto* moving = reinterpret_cast<MovingImageElement*>(element);
                const double x = run(moving->source_var_x, moving->update_callback_x);
                const double y = run(moving->source_var_y, moving->update_callback_y);
                state.shown = {x, y};
                break;
            }
            case ELEMENT_STRING: {
                auto* text = reinterpret_cast<StringElement*>(element);
                refresh(text->source_var[0]);
                // The pointer is set again on every update, before the callback runs, so the
                // callback always writes into this element's buffer.
                text->text = state.text_buffer.data();
                state.shown = {text->update_callback != nullptr ? text->update_callback(text)
                                                                : text->source_var[0].value};
                // Any nonzero guard byte is reported once per update; the guard is then zeroed
                // again so that a later overrun is caught too.
                for (std::size_t i = TEXT_BUFFER_SIZE; i < state.text_buffer.size(); ++i)
                    if (state.text_buffer[i] != '\0') {
                        problem(describe(element) + ": the text callback wrote past the end of the " +
                                std::to_string(TEXT_BUFFER_SIZE) + "-byte text buffer");
                        std::fill(state.text_buffer.begin() + TEXT_BUFFER_SIZE, state.text_buffer.end(),
                                  '\0');
                        break;
                    }
                break;
            }
            default:
                break;
        }
    }
}

void Host::draw_tree(ElementHeader* root) {
    TreeState* tree = installed_tree(root, "draw_elements");
    if (tree == nullptr) return;
    tree->drawn.clear();
    // Records indices into elements rather than pointers, in drawing order, skipping elements
    // flagged DRAW_HIDDEN.
    for (std::size_t i = 0; i < tree->elements.size(); ++i)
        if ((tree->elements[i].element->draw_flags & DRAW_HIDDEN) == 0) tree->drawn.push_back(i);
}

void Host::kill_tree(ElementHeader* root) {
    if (installed_tree(root, "kill_elements") == nullptr) return;
    // The picture that host_image points to is owned by the tree erased below, so the pointer is
    // cleared first.
    if (root->kind == ELEMENT_STATIC && root->gauge != nullptr && root->gauge->version == HEADER_VERSION_610)
        reinterpret_cast<StaticImageElement*>(root)->host_image = nullptr;
    trees_.erase(root);
}

void Host::check_mouse_list(const MouseRect* list, std::string_view whose) {
    if (auto text = mouse_list_problem(list); !text.empty())
        problem("mouse list of " + std::string(whose) + ": " + text);
}

bool Host::mouse_rects_registered(const GaugeHeader* gauge) const {
    auto found = mouse_lists_.find(gauge);
    return found != mouse_lists_.end() && found->second.registered;
}

const MouseRect* Host::installed_mouse_list(const GaugeHeader* gauge) const {
    auto found = mouse_lists_.find(gauge);
    return found == mouse_lists_.end() ? nullptr : found->second.list;
}

void Host::on_install_mouse_rects(const MouseRect* list, GaugeHeader* gauge, void* size_ref) {
    check_mouse_list(list, gauge != nullptr && gauge->title != nullptr ? gauge->title : "a gauge");
    // Reads the root from the gauge's element_list cell, so the check depends on that cell holding
    // the root that was installed.
    if (gauge == nullptr || !trees_.contains(*gauge->element_list)) {
        problem("install_mouse_rects before the gauge's elements are installed");
    } else if (size_ref != &tree(*gauge->element_list).picture.width) {
        problem("install_mouse_rects: size_ref is not the root's host_image plus 4 bytes");
    }
    // Stored even after a reported problem, and unregistered, so a second install replaces the
    // first list and needs a new register.
    mouse_lists_[gauge] = {.list = list, .registered = false};
}

void Host::on_register_mouse_rects(const MouseRect* list, GaugeHeader* gauge) {
    auto found = mouse_lists_.find(gauge);
    // Registering needs the very list pointer installed for this gauge; registering twice is
    // accepted.
    if (found == mouse_lists_.end() || found->second.list != list) {
        problem("register_mouse_rects of a list that was not installed for this gauge");
        return;
    }
    found->second.registered = true;
}

void Host::on_unregister_mouse_rects(const MouseRect* list, GaugeHeader* gauge) {
    auto found = mouse_lists_.find(gauge);
    if (found == mouse_lists_.end() || found->second.list != list || !found->second.registered) {
        problem("unregister_mouse_rects of a list that is not registered for this gauge");
        return;
    }
    // Removes the gauge's entry entirely, so using the list again needs a fresh install before
    // register.
    mouse_lists_.erase(found);
}

void Host::on_send_key_event(std::uint32_t event_id, std::uint32_t value) {
    // Kept in call order, duplicates included; the host itself does nothing with them.
    key_events_.emplace_back(event_id, value);
}

void Host::on_register_named_var(std::int32_t* cell, std::int32_t type_code, const char* name) {
    if (name == nullptr || cell == nullptr) {
        problem("register_named_var without a name or a cell");
        return;
    }
    // A wrong type code is reported but the name is still registered.
    if (type_code != NAMED_VAR_TYPE)
        problem("register_named_var \"" + std::string(name) + "\" with type code " +
                std::to_string(type_code));
    // On a duplicate name the first cell is kept and the new one ignored.
    if (!named_vars_.emplace(name, cell).second)
        problem("register_named_var: \"" + std::string(name) + "\" is registered already");
}

void Host::on_read_token_var(ModuleVar* var) {
    // Fills the value from the host's tokens, giving 0.0 for a token never set.
    var->value = token(var->token_id);
}

void Host::on_unregister_named_var(const char* name) {
    // A null name or a name not registered is a problem; a name that was successfully unregistered
    // can be registered again.
    if (name == nullptr || named_vars_.erase(name) == 0)
        problem("unregister_named_var: \"" + std::string(name != nullptr ? name : "") +
                "\" is not registered");
}

}  // namespace standin
