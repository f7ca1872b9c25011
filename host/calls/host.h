// The host stand-in: the panel side of the gauge interface. It offers the host's table of operations,
// records the calls a module makes through it, keeps host variables and named variables, installs,
// updates and draws element trees, and dispatches clicks. It knows gauges only through their records, and
// checks every pointer it takes from them before it follows it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "artwork/bitmap.h"
#include "framework/gauge_header.h"
#include "framework/host_table.h"
#include "framework/module_var.h"
#include "framework/mouse_rect.h"
#include "framework/needle.h"
#include "host/calls/import_host.h"
#include "host/calls/sound_library.h"
#include "host/calls/text_buffer.h"
#include "host/image/module_image.h"
#include "host/isolation/host_error.h"
#include "host/isolation/isolated_pages.h"

namespace standin {

using gauge::ElementHeader;
using gauge::GaugeHeader;
using gauge::ModuleVar;
using gauge::MouseRect;

// One call a module made through the table, with its arguments as the 32-bit words it passed.
struct HostCall {
    std::string operation;             // "install_elements", "register_named_var", ...
    std::vector<std::uint32_t> words;  // the arguments in order; pointers as addresses
    std::string name;                  // the name argument of the named-variable operations
};

// The host's record of a loaded picture; a version-610 root's host_image points at it, and size_ref, four
// bytes in, at its width and height.
struct HostPicture {
    std::uint32_t resource_id;
    std::int32_t width;
    std::int32_t height;
};

// A text element's buffer, TEXT_BUFFER_SIZE bytes and the guard, in pages of its own that end at a page
// nobody may touch, so that a callback writing far past it faults; empty for the other elements.
class TextBuffer {
  public:
    void allocate() { pages_ = std::make_unique<IsolatedPages>(TEXT_BUFFER_SIZE + TEXT_GUARD_SIZE); }
    // The buffer holding these characters (for laying out a state by hand).
    TextBuffer& operator=(std::initializer_list<char> text) {
        allocate();
        std::copy_n(text.begin(), std::min(text.size(), size()), data());
        return *this;
    }
    bool empty() const { return !pages_; }
    char* data() const { return pages_ ? reinterpret_cast<char*>(pages_->data()) : nullptr; }
    std::size_t size() const { return pages_ ? pages_->size() : 0; }

  private:
    std::unique_ptr<IsolatedPages> pages_;
};

// What the host keeps for one element of an installed tree.
struct ElementState {
    ElementHeader* element = nullptr;
    std::int32_t kind = 0;                 // as installed; an element that changes it is no longer drawn
    std::shared_ptr<const Bitmap> bitmap;  // null for elements without one
    std::vector<double> shown;             // what the update callbacks returned at the last update
    TextBuffer text_buffer;                // text elements: the buffer handed to the callback
    std::string text() const;              // the text up to its terminating zero
};

// An installed element tree, its elements in drawing order.
struct TreeState {
    ElementHeader* root = nullptr;
    std::string title;  // the owning gauge's, for messages
    std::vector<ElementState> elements;
    HostPicture picture{};
    // The copy of `picture` the root's host_image points at, in a page module code may only read.
    std::unique_ptr<IsolatedPages> picture_record;
    const HostPicture* host_image() const {
        return reinterpret_cast<const HostPicture*>(picture_record->data());
    }
    std::vector<std::size_t> drawn;  // indices of the elements drawn at the last draw_elements
    bool updating = false;           // while update_elements runs the callbacks
    ElementState& state_of(const ElementHeader* element);
};

// Host variable 1 counts the host's ticks.
inline constexpr std::int32_t TICK_TOKEN = 1;

class Host final : public ImportHost {
  public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The host whose table modules are calling; there is one at a time.
    static Host& active();
    // The same, or null when no host is active.
    static Host* active_or_null();

    // The table lies in a page of its own that module code may only read.
    gauge::HostPanelTable* table() { return table_; }
    // The stand-in for FSSound.dll that modules loaded from .gau files call.
    SoundLibrary& sound() override { return sound_; }

    // Host variables, read by token number. Unset tokens read 0.
    void set_token(std::int32_t token_id, double value) { tokens_[token_id] = value; }
    double token(std::int32_t token_id) const;
    // The host's tick counter (host variable 1) moves on by one, as it does between the host's updates.
    void advance_tick() { set_token(TICK_TOKEN, token(TICK_TOKEN) + 1); }
    // The host variables handed to the gauges since the host started or the last clear: those their
    // elements name and those read_token_var read, at most MAX_TOKENS_READ of them.
    static constexpr std::size_t MAX_TOKENS_READ = 1024;
    const std::set<std::int32_t>& tokens_read() const { return tokens_read_; }
    void clear_tokens_read() { tokens_read_.clear(); }

    // Named variables, as the rest of the panel sees them. Setting one that is not registered throws.
    void set_named_var(std::string_view name, std::int32_t value);
    std::optional<std::int32_t> named_var(std::string_view name) const;
    bool has_named_var(std::string_view name) const { return named_vars_.contains(name); }
    // The names registered now, in order.
    std::vector<std::string> named_var_names() const;

    // The call log: the latest calls made through the table, in order. It keeps at most call_log_limit()
    // calls (a fuller log drops its oldest quarter), so that a long run takes no more memory than a short
    // one; 0 keeps none.
    static constexpr std::size_t DEFAULT_CALL_LOG_LIMIT = 10000;
    void set_call_log_limit(std::size_t limit);
    std::size_t call_log_limit() const { return call_log_limit_; }
    const std::vector<HostCall>& calls() const { return calls_; }
    std::vector<std::string> operations() const;
    void clear_calls() { calls_.clear(); }
    // Every call made through the table since the host started, kept or not.
    std::uint64_t calls_made() const { return calls_made_; }

    // Key events sent through send_key_event, as (event id, value): the latest, at most
    // DEFAULT_CALL_LOG_LIMIT of them, whatever the call log keeps. A driver that reports them as they come
    // clears them.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& key_events() const { return key_events_; }
    void clear_key_events() { key_events_.clear(); }

    // Problems found in what modules handed over, and a fault of module code met inside a host operation.
    // check() throws the fault as a ModuleFault, or else the problems as one HostError, and forgets them.
    const std::vector<std::string>& problems() const { return problems_; }
    void check();

    // The resource handle passed to install routines names the module whose bitmaps install_elements loads.
    // Removing it also forgets what the host keeps of that module: its trees, named variables, mouse lists.
    void add_resources(void* resource_handle, const ModuleImage* image);
    void remove_resources(void* resource_handle);

    // Element trees.
    bool is_installed(const ElementHeader* root) const { return trees_.contains(root); }
    TreeState& tree(const ElementHeader* root);
    const TreeState& tree(const ElementHeader* root) const;

    // Mouse lists of version-610 gauges: the list handed over, and whether clicks reach it now.
    bool mouse_rects_registered(const GaugeHeader* gauge) const;
    const MouseRect* installed_mouse_list(const GaugeHeader* gauge) const;

    // Where each gauge stands in its lifecycle, as the gauge drivers keep it.
    enum class Stage { loaded, installed, killed };
    Stage stage(const GaugeHeader* gauge) const;
    void set_stage(const GaugeHeader* gauge, Stage stage) { stages_[gauge] = stage; }

    // The operations, as the host carries them out. Gauge drivers call these directly for the work the
    // host does on its own (the element trees of version-700 gauges); modules reach them through the table.
    void install_tree(ElementHeader* root, void* resource_handle);
    void update_tree(ElementHeader* root);
    void draw_tree(ElementHeader* root);
    void kill_tree(ElementHeader* root);
    void check_mouse_list(const MouseRect* list, std::string_view whose);

    // Called by the table's entries: each records the call, then carries it out.
    bool keeps_calls() const { return call_log_limit_ != 0; }
    void record(HostCall call);
    void count_call() { ++calls_made_; }
    void problem(std::string text) override;
    void fault(std::string text);
    void on_install_mouse_rects(const MouseRect* list, GaugeHeader* gauge, void* size_ref);
    void on_register_mouse_rects(const MouseRect* list, GaugeHeader* gauge);
    void on_unregister_mouse_rects(const MouseRect* list, GaugeHeader* gauge);
    void on_send_key_event(std::uint32_t event_id, std::uint32_t value);
    void on_register_named_var(std::int32_t* cell, std::int32_t type_code, const char* name);
    void on_read_token_var(ModuleVar* var);
    void on_unregister_named_var(const char* name);
    TreeState* installed_tree(ElementHeader* root, std::string_view operation);

    // How many bytes from `address` on the import stand-ins may let module code use with `access`: module
    // memory, the text buffers the host handed out, and the module's own stack frames while its code runs
    // (see ImportHost).
    std::size_t module_room(const void* address, unsigned access) const override;

  private:
    struct MouseList {
        const MouseRect* list = nullptr;
        bool registered = false;
    };

    IsolatedPages table_pages_{sizeof(gauge::HostPanelTable)};
    gauge::HostPanelTable* table_ = reinterpret_cast<gauge::HostPanelTable*>(table_pages_.data());
    std::map<std::int32_t, double> tokens_;
    std::set<std::int32_t> tokens_read_;
    void note_token_read(std::int32_t token_id) {
        if (tokens_read_.size() < MAX_TOKENS_READ) tokens_read_.insert(token_id);
    }
    std::map<std::string, std::int32_t*, std::less<>> named_vars_;
    std::size_t call_log_limit_ = DEFAULT_CALL_LOG_LIMIT;
    std::uint64_t calls_made_ = 0;
    std::vector<HostCall> calls_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> key_events_;
    std::vector<std::string> problems_;
    std::size_t problems_dropped_ = 0;
    std::string fault_;
    std::map<void*, const ModuleImage*> resources_;
    std::map<const ElementHeader*, std::unique_ptr<TreeState>> trees_;
    std::map<const GaugeHeader*, MouseList> mouse_lists_;
    std::map<const GaugeHeader*, Stage> stages_;
    SoundLibrary sound_;
};

// Drawing order: an element before the elements of its next_elements array, those in array order. Every
// element and array is checked to lie in the module's memory. Stops with a HostError at a pointer that does
// not, an empty array, a repeated element or an absurdly large tree.
std::vector<ElementHeader*> drawing_order(ElementHeader* root);

// Which row of a mouse list, up to its RECT_LIST_END row, does not lie in the module's memory, as "row 3
// (0x...) points outside the module"; empty when every row does.
std::string unreadable_mouse_rows(const MouseRect* list);

// "needle", "static picture", ...: an element kind as messages name it.
const char* element_kind_name(std::int32_t kind);
// "element 3 (needle, bitmap 8192)": an element of a tree, by its place in drawing order.
std::string describe_element(const ElementHeader* element, std::size_t index);

// Checks a failure list and a needle's calibration; returns what is wrong, or an empty text.
std::string failure_list_problem(const gauge::FailureRecord* list);
std::string calibration_problem(const gauge::NonlinearityEntry* rows, std::int32_t count);

}  // namespace standin
