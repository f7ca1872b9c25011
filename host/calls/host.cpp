/*
 * Builds the table of entry points that a loaded module calls, and carries out each operation on
 * the single active Host. Each Entry logs the call, hands it to Operations, and turns any
 * exception into a stored problem or fault, which check() later throws on the host's side. An
 * installed element tree is kept per root as a TreeState: install_tree walks it, validates it and
 * loads its bitmaps; update_tree runs the module's callbacks; draw_tree picks the visible
 * elements; kill_tree forgets the tree. A gauge's mouse list goes from installed to registered to
 * unregistered, in that order. Module memory is checked before the host reads or writes it.
 */
#include "host/calls/host.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <type_traits>
#include <utility>

#include "framework/icon.h"
#include "framework/moving_image.h"
#include "framework/needle.h"
#include "framework/static_image.h"
#include "framework/string_element.h"
#include "host/calls/mouse_list.h"
#include "host/isolation/module_call.h"
#include "host/isolation/pointer_checks.h"

namespace standin {

using namespace gauge;

namespace {

// This is set by the constructor and cleared by the destructor, and the constructor refuses a
// second Host while it is set.
Host* active_host = nullptr;

// Names and titles a module hands over are texts of a line, not documents.
constexpr std::size_t MAX_NAME_LENGTH = 256;
// Problems kept until check() raises them; a module that breaks a rule at every update says so once.
constexpr std::size_t MAX_PROBLEMS = 8;
// Limits no gauge comes near; beyond them a record is damaged.
constexpr std::size_t MAX_ELEMENTS = 256;
constexpr std::size_t MAX_FAILURE_ROWS = 32;
constexpr std::int32_t MAX_CALIBRATION_ROWS = 4096;
constexpr std::int32_t MAX_TEXT_BOX = 4096;
constexpr std::int32_t MAX_COORDINATE = 1 << 20;

// Gives the low 32 bits of the address, as the call log keeps each argument; on a 64-bit build the
// upper half is dropped.
std::uint32_t word(const void* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}
template <class Integer>
requires std::is_integral_v<Integer> std::uint32_t word(Integer value) {
    return static_cast<std::uint32_t>(value);
}

// The name argument of an operation, as the call log keeps it: the text, when it is one.
void add_name(std::string& name, const char* text) {
    // The name is set only when at least the first byte is readable. A HostError from module_text
    // leaves the name empty, so a bad name never fails the call itself.
    if (text != nullptr && pointer_problem(text, 1, ACCESS_READ).empty()) try {
            name = module_text(text, MAX_NAME_LENGTH, "the name");
        } catch (const HostError&) {
        }
}
// Arguments that are not texts add nothing, so entry_work can pass every argument through one
// fold.
template <class Argument>
void add_name(std::string&, const Argument&) {}

// The bytes of each kind of element record that the host reads, and writes.
std::size_t record_size(std::int32_t kind) {
    // An unknown kind gives only the header's size, so such a record is checked and read no
    // further than its header.
    switch (kind) {
        case ELEMENT_STATIC:
            return sizeof(StaticImageElement);
        case ELEMENT_NEEDLE:
            return sizeof(NeedleElement);
        case ELEMENT_STRING:
            return sizeof(StringElement);
        case ELEMENT_ICON:
            return sizeof(IconElement);
        case ELEMENT_MOVING:
            return sizeof(MovingImageElement);
        default:
            return sizeof(ElementHeader);
    }
}

// The gauge that owns the root, for its version and title; null when the root's gauge field leads nowhere.
const GaugeHeader* owning_gauge(const ElementHeader* root) {
    // The gauge pointer must be readable for a whole GaugeHeader before it is used.
    if (!pointer_problem(root->gauge, sizeof(GaugeHeader), ACCESS_READ).empty()) return nullptr;
    return root->gauge;
}

bool has_host_image(const ElementHeader* root) {
    const GaugeHeader* gauge = owning_gauge(root);
    // Only a static root whose gauge has HEADER_VERSION_610 gets the host_image word, both written
    // at install and cleared at kill.
    return root->kind == ELEMENT_STATIC && gauge != nullptr && gauge->version == HEADER_VERSION_610;
}

// What the element's record must be for the host to update and draw it: readable, writable where the host
// writes (values, the text pointer, host_image), of the kind it was installed as, with a sound calibration
// and a sane text box. Returns the problem, or an empty text; messages are made only for a problem.
std::string element_problem(ElementHeader* element, std::size_t index, std::int32_t installed_kind) {
    // The description is built only when there is a problem to report.
    auto name = [&] { return describe_element(element, index); };
    if (element->kind != installed_kind)
        return name() + " changed its kind since install (it was " + element_kind_name(installed_kind) + ")";
    // For a root with a host image, only the bytes before host_words are checked. Any other static
    // element is checked for its header only, and every other kind for its full record.
    const std::size_t size = index == 0 && has_host_image(element) ? offsetof(StaticImageElement, host_words)
                             : element->kind == ELEMENT_STATIC     ? sizeof(ElementHeader)
                                                                   : record_size(element->kind);
    if (auto text = pointer_problem(element, size, ACCESS_READ | ACCESS_WRITE); !text.empty())
        return name() + ": the record, whose host-owned words the host writes, " + text;
    // The renderer works in plain int pixel arithmetic; a place this far out is no place on any gauge.
    for (const PixelPoint point : {element->position, element->pivot})
        if (point.x < -MAX_COORDINATE || point.x > MAX_COORDINATE || point.y < -MAX_COORDINATE ||
            point.y > MAX_COORDINATE)
            return name() + ": the point (" + std::to_string(point.x) + ", " + std::to_string(point.y) +
                   ") lies impossibly far outside the gauge";
    // The renderer walks the arrays too (to find a moving picture's parent); the module may have changed
    // them.
    if (element->next_elements != nullptr)
        for (std::size_t i = 0;; ++i) {
            // Each slot is checked to be readable before it is read, and the walk stops at the
            // null entry. A non-null entry at index 256, which would be the 257th element, is
            // refused.
            if (auto text = pointer_problem(element->next_elements + i, sizeof(ElementHeader*), ACCESS_READ);
                !text.empty())
                return name() + ": next_elements[" + std::to_string(i) + "] " + text;
            if (element->next_elements[i] == nullptr) break;
            if (i == MAX_ELEMENTS) return name() + ": next_elements holds more than 256 elements";
        }
    // The failure list is optional; a null pointer is not a problem.
    if (element->failures != nullptr)
        if (auto text = failure_list_problem(element->failures); !text.empty()) return name() + ": " + text;
    if (element->kind == ELEMENT_NEEDLE) {
        auto* needle = reinterpret_cast<NeedleElement*>(element);
        // Only needles carry a calibration table.
        if (auto text = calibration_problem(needle->nonlinearity, needle->nonlinearity_count); !text.empty())
            return name() + ": " + text;
    }
    if (element->kind == ELEMENT_STRING) {
        const auto* text = reinterpret_cast<const StringElement*>(element);
        // Each side of a text box must lie in the range 0 to 4096.
        if (text->width < 0 || text->height < 0 || text->width > MAX_TEXT_BOX || text->height > MAX_TEXT_BOX)
            return name() + ": a text box of " + std::to_string(text->width) + " x " +
                   std::to_string(text->height) + " pixels is impossible";
    }
    // An empty text means the record is fit to update and draw.
    return {};
}

// Slots the host does not offer: a module that calls one has a wrong slot number, and nothing sensible
// can follow, as the caller's stack would no longer match. The module call ends as a fault.
template <std::size_t Slot>
void GAUGE_CALL slot_not_offered() {
    // The host settles first, and then reports the slot number and the module address that made
    // the call.
    settle_after_module_code();
    fault_module_call("a call of slot " + std::to_string(Slot) +
                          " of the host's table, which is none of the host's operations",
                      __builtin_return_address(0));
}

// Each slot gets its own instance, so every message names its slot number. The constructor then
// overwrites the offered slots.
template <std::size_t... Slots>
void fill_unused(HostPanelTable& table, std::index_sequence<Slots...>) {
    ((table.slot[Slots] = reinterpret_cast<void*>(&slot_not_offered<Slots>)), ...);
}

// Modules built for Windows keep the stack 4-byte aligned; the host's own code expects more.
#define HOST_ENTRY GAUGE_CALL HOST_ENTRY_REALIGN

// What each operation does, as the host carries it out.
struct Operations {
    // query, initialize and generate only check that the tree is installed: a root that is not
    // installed is reported as a problem, and an installed one needs nothing more. generate
    // ignores its flag argument.
    static void query_elements(Host& host, ElementHeader* root) {
        host.installed_tree(root, "query_elements");
    }
    static void install_elements(Host& host, ElementHeader* root, ResourceHandle resource_handle) {
        host.install_tree(root, resource_handle);
    }
    static void initialize_elements(Host& host, ElementHeader* root) {
        host.installed_tree(root, "initialize_elements");
    }
    static void update_elements(Host& host, ElementHeader* root) { host.update_tree(root); }
    static void generate_elements(Host& host, ElementHeader* root, std::uint32_t) {
        host.installed_tree(root, "generate_elements");
    }
    static void draw_elements(Host& host, ElementHeader* root) { host.draw_tree(root); }
    static void kill_elements(Host& host, ElementHeader* root) { host.kill_tree(root); }
    static void install_mouse_rects(Host& host, const MouseRect* list, GaugeHeader* gauge, void* size_ref) {
        host.on_install_mouse_rects(list, gauge, size_ref);
    }
    static void register_mouse_rects(Host& host, const MouseRect* list, GaugeHeader* gauge) {
        host.on_register_mouse_rects(list, gauge);
    }
    static void unregister_mouse_rects(Host& host, const MouseRect* list, GaugeHeader* gauge) {
        host.on_unregister_mouse_rects(list, gauge);
    }
    static void send_key_event(Host& host, std::uint32_t event_id, std::uint32_t value) {
        host.on_send_key_event(event_id, value);
    }
    static void register_named_var(Host& host, std::int32_t* cell, std::int32_t type_code, const char* name) {
        host.on_register_named_var(cell, type_code, name);
    }
    static void read_token_var(Host& host, ModuleVar* var) { host.on_read_token_var(var); }
    static void unregister_named_var(Host& host, const char* name) { host.on_unregister_named_var(name); }
};

// The entry a module calls in the table: it records the call and carries it out. Nothing may unwind into
// the module's frames, which carry no unwind information: whatever goes wrong becomes a problem (or a
// fault) that the gauge driver raises once the module's routine has returned.
template <HostSlot slot, auto carry_out>
struct Entry;
// The argument list is deduced from the carry_out function, and the static_assert ties it to the
// slot's declared signature. A table entry can therefore never forward arguments that do not match
// its operation.
template <HostSlot slot, class... Arguments, void (*carry_out)(Host&, Arguments...)>
struct Entry<slot, carry_out> {
    static_assert(std::is_same_v<void(Arguments...), HostSignature<slot>>,
                  "the host carries out each operation with the arguments of its signature");

    // entry_work's scope and locals are all gone before leave_to_module_code runs.
    static void HOST_ENTRY entry(Arguments... arguments) {
        entry_work(arguments...);
        leave_to_module_code();
    }

    static void entry_work(Arguments... arguments) {
        // The scope is declared outside the try, so it stays alive through the catch handlers as
        // well.
        const HostEntryScope scope;
        Host& host = Host::active();
        try {
            // Every call is counted, even when the log is off.
            host.count_call();
            if (host.keeps_calls()) {
                std::string name;
                (add_name(name, arguments), ...);
                host.record({host_operation_name(slot), {word(arguments)...}, std::move(name)});
            }
            // The call is logged before it is carried out, so a call that fails still appears in
            // the log.
            carry_out(host, arguments...);
        } catch (const ModuleFault& fault) {
            host.fault(fault.what());
        } catch (const std::exception& error) {
            host.problem(error.what());
        } catch (...) {
            host.problem(std::string(host_operation_name(slot)) + " failed");
        }
    }
};

}  // namespace

const char* element_kind_name(std::int32_t kind) {
    switch (kind) {
        case ELEMENT_STATIC:
            return "static picture";
        case ELEMENT_NEEDLE:
            return "needle";
        case ELEMENT_STRING:
            return "text string";
        case ELEMENT_ICON:
            return "icon";
        case ELEMENT_MOVING:
            return "moving picture";
        default:
            return "unknown kind";
    }
}

std::string describe_element(const ElementHeader* element, std::size_t index) {
    std::string text = "element " + std::to_string(index) + " (" + element_kind_name(element->kind);
    // An unknown kind has its number added, for example "element 3 (unknown kind 9, bitmap 4096)".
    if (element_kind_name(element->kind) == std::string_view("unknown kind"))
        text += " " + std::to_string(element->kind);
    return text + ", bitmap " + std::to_string(element->bitmap_id) + ")";
}

std::string ElementState::text() const {
    // Elements without a text buffer give an empty text. strnlen stops at TEXT_BUFFER_SIZE, so a
    // text without an end byte is cut there.
    if (text_buffer.empty()) return {};
    return std::string(text_buffer.data(), strnlen(text_buffer.data(), TEXT_BUFFER_SIZE));
}

ElementState& TreeState::state_of(const ElementHeader* element) {
    // This is a linear search over the tree's elements, in drawing order.
    for (ElementState& state : elements)
        if (state.element == element) return state;
    throw HostError("element is not part of this tree");
}

Host::Host() {
    // A second Host is refused before the table is touched.
    if (active_host != nullptr) throw HostError("only one host stand-in can be active at a time");
    // Every slot first points to its slot_not_offered instance. HOST_OPERATIONS then puts each
    // offered operation's entry in its slot, and only after that are the table pages sealed.
    fill_unused(*table_, std::make_index_sequence<HOST_TABLE_SLOTS>());
#define HOST_ENTRY_FOR(slot_number, name, signature) \
    table_->slot[slot_number] = reinterpret_cast<void*>(&Entry<HostSlot::name, &Operations::name>::entry);
    HOST_OPERATIONS(HOST_ENTRY_FOR)
#undef HOST_ENTRY_FOR
    table_pages_.seal();
    // The host becomes active only once its table is complete.
    active_host = this;
    set_import_host(this);
}

Host::~Host() {
    set_import_host(nullptr);
    active_host = nullptr;
}

// This aborts instead of throwing. entry_work calls it outside its try block, so an exception
// would leave the entry into the module's frames.
Host& Host::active() {
    if (active_host == nullptr) {
        std::fprintf(stderr, "host stand-in: a module called the host while no host is active\n");
        std::abort();
    }
    return *active_host;
}

Host* Host::active_or_null() {
    return active_host;
}

// A token that has never been set reads as 0.0.
double Host::token(std::int32_t token_id) const {
    auto found = tokens_.find(token_id);
    return found == tokens_.end() ? 0.0 : found->second;
}

// Writes through the cell that the module registered; an unregistered name throws a HostError.
void Host::set_named_var(std::string_view name, std::int32_t value) {
    auto found = named_vars_.find(name);
    if (found == named_vars_.end())
        throw HostError("no named variable \"" + std::string(name) + "\" is registered");
    *found->second = value;
}

// Gives nullopt for a name that is not registered.
std::optional<std::int32_t> Host::named_var(std::string_view name) const {
    auto found = named_vars_.find(name);
    if (found == named_vars_.end()) return std::nullopt;
    return *found->second;
}

std::vector<std::string> Host::named_var_names() const {
    std::vector<std::string> names;
    for (const auto& [name, cell] : named_vars_) names.push_back(name);
    return names;
}

// Lowering the limit keeps the most recent `limit` calls. A limit of 0 empties the log, and
// record() then keeps nothing.
void Host::set_call_log_limit(std::size_t limit) {
    call_log_limit_ = limit;
    if (calls_.size() > limit)
        calls_.erase(calls_.begin(), calls_.end() - static_cast<std::ptrdiff_t>(limit));
}

namespace {

// Makes room for one more entry in a log kept to `limit` entries by dropping its oldest quarter.
template <class Log>
void make_room(Log& log, std::size_t limit) {
    // With a limit of 100 and 100 entries, max(1, 25) + 0 = 25 of the oldest entries go, and the
    // push then leaves 76. With a limit of 3, one entry goes. Entries above the limit are dropped
    // on top of that.
    if (log.size() < limit) return;
    const std::size_t drop = std::max<std::size_t>(1, limit / 4) + (log.size() - limit);
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(std::min(drop, log.size())));
}

}  // namespace

void Host::record(HostCall call) {
    if (call_log_limit_ == 0) return;
    make_room(calls_, call_log_limit_);
    calls_.push_back(std::move(call));
}

std::vector<std::string> Host::operations() const {
    std::vector<std::string> names;
    for (const HostCall& call : calls_) names.emplace_back(call.operation);
    return names;
}

void Host::problem(std::string text) {
    // Only the first MAX_PROBLEMS (8) are kept; the rest are only counted.
    if (problems_.size() < MAX_PROBLEMS)
        problems_.push_back(std::move(text));
    else
        ++problems_dropped_;
}

void Host::fault(std::string text) {
    // Only the first fault is kept.
    if (fault_.empty()) fault_ = std::move(text);
}

void Host::check() {
    // A fault outranks problems: pending problems are discarded and a ModuleFault is thrown. Both
    // are cleared first, so the next check starts empty.
    if (!fault_.empty()) {
        std::string text = std::exchange(fault_, {});
        problems_.clear();
        problems_dropped_ = 0;
        throw ModuleFault(text);
    }
    if (problems_.empty()) return;
    std::string message;
    // The problems are joined with "; ", for example "a; b; and 3 more problems".
    for (const std::string& text : problems_) message += (message.empty() ? "" : "; ") + text;
    if (problems_dropped_ != 0) message += "; and " + std::to_string(problems_dropped_) + " more problems";
    problems_.clear();
    problems_dropped_ = 0;
    throw HostError(message);
}

void Host::add_resources(void* resource_handle, const ModuleImage* image) {
    // Adding the same handle again replaces its image.
    resources_[resource_handle] = image;
}

void Host::remove_resources(void* resource_handle) {
    auto found = resources_.find(resource_handle);
    if (found == resources_.end()) return;
    const ModuleImage* image = found->second;
    resources_.erase(found);
    // Nothing may keep pointing into memory that is about to be unmapped.
    auto in_image = [image](const void* address) { return image->accessible(address, 0) != 0; };
    std::erase_if(trees_, [&](const auto& entry) { return in_image(entry.first); });
    std::erase_if(named_vars_, [&](const auto& entry) { return in_image(entry.second); });
    std::erase_if(mouse_lists_, [&](const auto& entry) { return in_image(entry.first); });
    std::erase_if(stages_, [&](const auto& entry) { return in_image(entry.first); });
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

// Unlike tree(), a missing tree here is a recorded problem, not an exception, and the caller just
// returns.
TreeState* Host::installed_tree(ElementHeader* root, std::string_view operation) {
    auto found = trees_.find(root);
    if (found != trees_.end()) return found->second.get();
    problem(std::string(operation) + " on an element tree that is not installed");
    return nullptr;
}

// A gauge the host has not seen counts as Stage::loaded.
Host::Stage Host::stage(const GaugeHeader* gauge) const {
    auto found = stages_.find(gauge);
    return found == stages_.end() ? Stage::loaded : found->second;
}

// Walks the tree depth first: an element comes first, then each of its next_elements subtrees in
// array order. For the weather radar, the background is at index 0, then the picture, the cover
// and the button at 1, 2 and 3.
std::vector<ElementHeader*> drawing_order(ElementHeader* root) {
    std::vector<ElementHeader*> order;
    std::set<const ElementHeader*> seen;
    auto visit = [&](auto& self, ElementHeader* element, const std::string& reached_by) -> void {
        // The header is checked first, because its kind gives the size of the full record that is
        // checked next.
        require_module_memory(element, sizeof(ElementHeader), ACCESS_READ, reached_by);
        const std::size_t index = order.size();
        const std::string name = describe_element(element, index);
        require_module_memory(
            element, record_size(element->kind), ACCESS_READ,
            name + ": the record (" + std::to_string(record_size(element->kind)) + " bytes)");
        // A repeated element is refused, which also stops a cycle from recursing without end.
        if (!seen.insert(element).second) throw HostError(name + " occurs twice in the tree");
        if (order.size() == MAX_ELEMENTS)
            throw HostError("element tree has more than " + std::to_string(MAX_ELEMENTS) + " elements");
        order.push_back(element);
        ElementHeader* const* next = element->next_elements;
        if (next == nullptr) return;
        for (std::size_t i = 0;; ++i) {
            const std::string entry = name + ": next_elements[" + std::to_string(i) + "]";
            require_module_memory(next + i, sizeof(ElementHeader*), ACCESS_READ, entry);
            // An array whose first entry is null is refused; a leaf has null in next_elements.
            if (next[i] == nullptr) {
                if (i == 0)
                    throw HostError(name + " has an empty next_elements array; a leaf has null there");
                return;
            }
            if (i == MAX_ELEMENTS) throw HostError(name + ": next_elements holds more than 256 elements");
            self(self, next[i], entry);
        }
    };
    // A null root throws, so the order is never empty.
    if (root == nullptr) throw HostError("the gauge's element_list cell holds no root element");
    visit(visit, root, "the root element");
    return order;
}

std::string failure_list_problem(const FailureRecord* list) {
    // Each row is checked to be readable before its key is read, and a row with key 0 ends the
    // list, within 32 rows.
    for (std::size_t row = 0; row < MAX_FAILURE_ROWS; ++row) {
        if (auto problem = pointer_problem(list + row, sizeof(FailureRecord), ACCESS_READ); !problem.empty())
            return "failure list row " + std::to_string(row) + " " + problem;
        if (list[row].key == 0) return {};
    }
    return "failure list has no end row (key 0) within " + std::to_string(MAX_FAILURE_ROWS) + " rows";
}

std::string calibration_problem(const NonlinearityEntry* rows, std::int32_t count) {
    // The table needs 2 to 4096 rows, all readable, with finite values that strictly ascend. For
    // example, values 0, 10, 10 fail at row 2.
    if (rows == nullptr || count < 2) return "needle has no calibration table of two rows or more";
    if (count > MAX_CALIBRATION_ROWS)
        return "a calibration table of " + std::to_string(count) + " rows is impossible";
    if (auto problem =
            pointer_problem(rows, sizeof(NonlinearityEntry) * static_cast<std::size_t>(count), ACCESS_READ);
        !problem.empty())
        return "the calibration table (nonlinearity, " + std::to_string(count) + " rows) " + problem;
    for (std::int32_t row = 0; row < count; ++row)
        if (!std::isfinite(rows[row].value))
            return "calibration table row " + std::to_string(row) + " has no finite value";
    for (std::int32_t row = 1; row < count; ++row)
        if (!(rows[row].value > rows[row - 1].value))
            return "calibration table values do not ascend at row " + std::to_string(row) + " (" +
                   std::to_string(rows[row - 1].value) + " then " + std::to_string(rows[row].value) + ")";
    return {};
}

void Host::install_tree(ElementHeader* root, void* resource_handle) {
    // A second install of the same root is only a problem; the tree already installed is kept.
    if (trees_.contains(root)) {
        problem("install_elements on an element tree that is already installed");
        return;
    }
    // The resource handle must have been registered with add_resources.
    auto module = resources_.find(resource_handle);
    if (module == resources_.end()) {
        problem("install_elements with a resource handle that names no loaded module");
        return;
    }
    auto tree = std::make_unique<TreeState>();
    tree->root = root;
    try {
        // Installing is all or nothing: any HostError from the walk, the checks or a bitmap load
        // returns before the tree is stored.
        const std::vector<ElementHeader*> order = drawing_order(root);
        // The title is optional; if it cannot be read, it stays empty.
        if (const GaugeHeader* gauge = owning_gauge(root)) try {
                tree->title = module_text(gauge->title, MAX_NAME_LENGTH, "the title");
            } catch (const HostError&) {
            }
        for (std::size_t index = 0; index < order.size(); ++index) {
            ElementHeader* element = order[index];
            // At install, the kind it is checked against is its current kind.
            if (auto text = element_problem(element, index, element->kind); !text.empty())
                throw HostError(text);
            ElementState state{.element = element, .kind = element->kind};
            // String elements get a text buffer and no bitmap. Elements with NO_BITMAP get
            // neither.
            if (element->kind == ELEMENT_STRING) {
                state.text_buffer.allocate();
            } else if (element->bitmap_id != NO_BITMAP) {
                std::optional<Bitmap> bitmap;
                try {
                    // A throw from load_bitmap and a missing bitmap both end the install with a
                    // HostError.
                    bitmap = module->second->load_bitmap(element->bitmap_id);
                } catch (const std::exception& error) {
                    throw HostError(error.what());  // names the module and the bitmap
                }
                if (!bitmap)
                    throw HostError(describe_element(element, index) + ": the module has no bitmap " +
                                    std::to_string(element->bitmap_id));
                state.bitmap = std::make_shared<const Bitmap>(std::move(*bitmap));
            }
            tree->elements.push_back(std::move(state));
        }
    } catch (const HostError& error) {
        problem(error.what());
        return;
    }
    // elements is not empty here, because drawing_order puts the root first. Without a background
    // bitmap, the picture is 0 × 0.
    const ElementState& background = tree->elements.front();
    tree->picture = {.resource_id = static_cast<std::uint32_t>(root->bitmap_id),
                     .width = background.bitmap ? background.bitmap->width : 0,
                     .height = background.bitmap ? background.bitmap->height : 0};
    // The picture record is copied into pages of its own and then sealed, before a 610-version
    // static root is given its address.
    tree->picture_record = std::make_unique<IsolatedPages>(sizeof(HostPicture));
    std::memcpy(tree->picture_record->data(), &tree->picture, sizeof(HostPicture));
    tree->picture_record->seal();
    if (has_host_image(root))
        reinterpret_cast<StaticImageElement*>(root)->host_image =
            const_cast<HostPicture*>(tree->host_image());
    // The tree is stored last, so a failed install leaves trees_ as it was.
    trees_[root] = std::move(tree);
}

void Host::update_tree(ElementHeader* root) {
    TreeState* tree = installed_tree(root, "update_elements");
    if (tree == nullptr) return;
    // An update started from inside a running update is refused. The Updating guard clears the
    // flag even when a callback's fault throws out of the loop.
    if (tree->updating) {
        problem("update_elements of a tree whose update is running already");
        return;
    }
    struct Updating {
        TreeState& tree;
        explicit Updating(TreeState& t) : tree(t) { tree.updating = true; }
        ~Updating() { tree.updating = false; }
    } updating(*tree);

    std::size_t index = 0;
    // Token 0 names no variable, and the value keeps whatever the module put there: the radar's
    // picture x variable keeps 0, so its callback returns 0.
    auto refresh = [this](ModuleVar& var) {
        if (var.token_id == 0) return;
        note_token_read(var.token_id);
        var.value = token(var.token_id);
    };
    // Calls one of the element's callbacks, guarded: a fault there ends the update with a ModuleFault.
    auto call = [&](auto callback, auto* argument, const char* which) {
        ElementHeader* element = tree->elements[index].element;
        // The callback's address must be executable before it is called.
        if (auto text = pointer_problem(code_address(callback), 1, ACCESS_EXECUTE); !text.empty())
            throw HostError(describe_element(element, index) + ": " + which + " " + text);
        double result = 0;
        auto running = [&] {
            return "gauge \"" + tree->title + "\", " + which + " of " + describe_element(element, index);
        };
        call_module(
            *image_holding(code_address(callback)),
            [&] { result = call_module_code_double(code_address(callback), {argument_word(argument)}); },
            running);
        return result;
    };
    // Without a callback, the shown value is the refreshed variable.
    auto run = [&](ModuleVar& var, UpdateCallback callback, const char* which) {
        refresh(var);
        return callback != nullptr ? call(callback, &var, which) : var.value;
    };
    for (; index < tree->elements.size(); ++index) {
        ElementState& state = tree->elements[index];
        ElementHeader* element = state.element;
        // An element whose kind changed is skipped here; draw_tree reports it.
        if (element->kind != state.kind) continue;  // draw_tree names it
        switch (element->kind) {
            case ELEMENT_NEEDLE: {
                auto* needle = reinterpret_cast<NeedleElement*>(element);
                state.shown = {run(needle->source_var, needle->update_callback, "the update callback")};
                break;
            }
            case ELEMENT_ICON: {
                auto* icon = reinterpret_cast<IconElement*>(element);
                state.shown = {run(icon->source_var, icon->update_callback, "the update callback")};
                break;
            }
            case ELEMENT_MOVING: {
                auto* moving = reinterpret_cast<MovingImageElement*>(element);
                // x is computed before y, so the two callbacks always run in that order.
                const double x = run(moving->source_var_x, moving->update_callback_x, "update_callback_x");
                const double y = run(moving->source_var_y, moving->update_callback_y, "update_callback_y");
                state.shown = {x, y};
                break;
            }
            case ELEMENT_STRING: {
                auto* text = reinterpret_cast<StringElement*>(element);
                refresh(text->source_var[0]);
                // The text pointer is reset to the host's buffer before every callback, so the
                // module writes into host-owned memory. The bytes past TEXT_BUFFER_SIZE are a
                // guard area that is checked afterwards.
                text->text = state.text_buffer.data();
                state.shown = {text->update_callback != nullptr
                                   ? call(text->update_callback, text, "the text callback")
                                   : text->source_var[0].value};
                char* const buffer = state.text_buffer.data();
                // A non-zero guard byte is reported once per update, and the guard is zeroed so
                // that the next update checks it afresh.
                for (std::size_t i = TEXT_BUFFER_SIZE; i < state.text_buffer.size(); ++i)
                    if (buffer[i] != '\0') {
                        problem(describe_element(element, index) +
                                ": the text callback wrote past the end of the " +
                                std::to_string(TEXT_BUFFER_SIZE) + "-byte text buffer");
                        std::fill(buffer + TEXT_BUFFER_SIZE, buffer + state.text_buffer.size(), '\0');
                        break;
                    }
                break;
            }
            // Static pictures have no values to update.
            default:
                break;
        }
    }
}

void Host::draw_tree(ElementHeader* root) {
    TreeState* tree = installed_tree(root, "draw_elements");
    if (tree == nullptr) return;
    // drawn is rebuilt on every draw, as the indexes of the elements that pass the checks and do
    // not have DRAW_HIDDEN set.
    tree->drawn.clear();
    for (std::size_t i = 0; i < tree->elements.size(); ++i) {
        const ElementState& state = tree->elements[i];
        // The module's code may have rewritten its records since install; the picture is made only of
        // records that still hold.
        if (auto text = element_problem(state.element, i, state.kind); !text.empty()) {
            problem(text);
            continue;
        }
        if ((state.element->draw_flags & DRAW_HIDDEN) == 0) tree->drawn.push_back(i);
    }
}

void Host::kill_tree(ElementHeader* root) {
    TreeState* tree = installed_tree(root, "kill_elements");
    if (tree == nullptr) return;
    // Killing a tree while its update runs is refused; the tree is kept.
    if (tree->updating) {
        problem("kill_elements of a tree whose update is running");
        return;
    }
    // host_image is cleared so that the module holds no pointer into a record that goes away with
    // the tree.
    if (has_host_image(root)) reinterpret_cast<StaticImageElement*>(root)->host_image = nullptr;
    trees_.erase(root);
}

void Host::check_mouse_list(const MouseRect* list, std::string_view whose) {
    // Every row the rules read is checked to lie in the module's memory before it is read.
    if (list != nullptr)
        if (auto text = unreadable_mouse_rows(list); !text.empty()) {
            // If a row cannot be read, the rule check is skipped, because it would read those
            // rows.
            problem("mouse list of " + std::string(whose) + ": " + text);
            return;
        }
    if (auto text = mouse_list_problem(list); !text.empty())
        problem("mouse list of " + std::string(whose) + ": " + text);
}

std::string unreadable_mouse_rows(const MouseRect* list) {
    // Checks only that rows up to RECT_LIST_END, within MAX_MOUSE_ROWS, can be read. A list
    // without an end row in that range gives no text here.
    for (std::size_t row = 0; row < MAX_MOUSE_ROWS; ++row) {
        if (auto text = pointer_problem(list + row, sizeof(MouseRect), ACCESS_READ); !text.empty())
            return "row " + std::to_string(row) + " " + text;
        if (list[row].kind == RECT_LIST_END) return {};
    }
    return {};
}

// A gauge counts as registered only between register_mouse_rects and unregister_mouse_rects.
bool Host::mouse_rects_registered(const GaugeHeader* gauge) const {
    auto found = mouse_lists_.find(gauge);
    return found != mouse_lists_.end() && found->second.registered;
}

const MouseRect* Host::installed_mouse_list(const GaugeHeader* gauge) const {
    auto found = mouse_lists_.find(gauge);
    return found == mouse_lists_.end() ? nullptr : found->second.list;
}

void Host::on_install_mouse_rects(const MouseRect* list, GaugeHeader* gauge, void* size_ref) {
    // The gauge header, its title and its element_list cell must be readable; if they are not, the
    // call throws to its entry.
    const GaugeHeader& header = module_record(gauge, "install_mouse_rects: the GaugeHeader");
    check_mouse_list(list,
                     module_text(header.title, MAX_NAME_LENGTH, "install_mouse_rects: the gauge's title"));
    ElementHeader* root = module_record(header.element_list, "install_mouse_rects: the gauge's element_list");
    if (!trees_.contains(root)) {
        problem("install_mouse_rects before the gauge's elements are installed");
    } else if (size_ref != &tree(root).host_image()->width) {
        problem("install_mouse_rects: size_ref is not the root's host_image plus 4 bytes");
    }
    // The list is recorded, unregistered, even after a problem, and it replaces any list already
    // recorded for the gauge.
    mouse_lists_[gauge] = {.list = list, .registered = false};
}

void Host::on_register_mouse_rects(const MouseRect* list, GaugeHeader* gauge) {
    auto found = mouse_lists_.find(gauge);
    // Registering needs the very list pointer that was installed for this gauge.
    if (found == mouse_lists_.end() || found->second.list != list) {
        problem("register_mouse_rects of a list that was not installed for this gauge");
        return;
    }
    found->second.registered = true;
}

void Host::on_unregister_mouse_rects(const MouseRect* list, GaugeHeader* gauge) {
    auto found = mouse_lists_.find(gauge);
    // Unregistering removes the entry, so registering again needs a new install_mouse_rects first.
    if (found == mouse_lists_.end() || found->second.list != list || !found->second.registered) {
        problem("unregister_mouse_rects of a list that is not registered for this gauge");
        return;
    }
    mouse_lists_.erase(found);
}

void Host::on_send_key_event(std::uint32_t event_id, std::uint32_t value) {
    // Key events are kept to DEFAULT_CALL_LOG_LIMIT with the same rule of dropping the oldest
    // quarter.
    make_room(key_events_, DEFAULT_CALL_LOG_LIMIT);
    key_events_.emplace_back(event_id, value);
}

void Host::on_register_named_var(std::int32_t* cell, std::int32_t type_code, const char* name) {
    const std::string text = module_text(name, MAX_NAME_LENGTH, "register_named_var: the name");
    // The panel writes the cell whenever it sets the variable.
    require_module_memory(cell, sizeof *cell, ACCESS_READ | ACCESS_WRITE,
                          "register_named_var \"" + text + "\": the cell");
    // A wrong type code is only a problem; the variable is still registered.
    if (type_code != NAMED_VAR_TYPE)
        problem("register_named_var \"" + text + "\" with type code " + std::to_string(type_code));
    // A duplicate name keeps its first cell.
    if (!named_vars_.emplace(text, cell).second)
        problem("register_named_var: \"" + text + "\" is registered already");
}

void Host::on_read_token_var(ModuleVar* var) {
    // The record must be readable for its token_id and writable for the value.
    ModuleVar& record = module_record(var, "read_token_var: the ModuleVar", ACCESS_READ | ACCESS_WRITE);
    note_token_read(record.token_id);
    record.value = token(record.token_id);
}

void Host::on_unregister_named_var(const char* name) {
    const std::string text = module_text(name, MAX_NAME_LENGTH, "unregister_named_var: the name");
    if (named_vars_.erase(text) == 0) problem("unregister_named_var: \"" + text + "\" is not registered");
}

// Gives how many bytes can be reached from the address. A null address gives 0, and outside a
// module call there is no limit. Inside a call, the address may lie in a module image, in a string
// element's text buffer, where an address 16 bytes in gives the buffer size minus 16, or on the
// module stack above this frame.
std::size_t Host::module_room(const void* address, unsigned access) const {
    if (address == nullptr) return 0;
    if (!in_module_call()) return SIZE_MAX;
    if (const ModuleImage* image = image_holding(address)) return image->accessible(address, access);
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    for (const auto& [root, tree] : trees_)
        for (const ElementState& state : tree->elements) {
            if (state.text_buffer.empty()) continue;
            const auto buffer = reinterpret_cast<std::uintptr_t>(state.text_buffer.data());
            if (at >= buffer && at - buffer < state.text_buffer.size())
                return state.text_buffer.size() - (at - buffer);
        }
    const char here = 0;
    const auto low = reinterpret_cast<std::uintptr_t>(&here);
    // `here` lives in this frame, so module stack addresses from it upward are counted, up to
    // module_stack_bytes.
    const std::size_t stack = module_stack_bytes(&here);
    return at >= low && at - low < stack ? stack - (at - low) : 0;
}

}  // namespace standin
