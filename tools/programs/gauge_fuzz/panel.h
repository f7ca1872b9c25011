// A panel of gauges driven by events, checked after every step. It loads the modules fresh into a host
// stand-in, carries out each event the panel's state allows (an update only of an installed gauge, a click
// only where the host would dispatch one), and after each step holds every gauge to the rules that hold for
// any gauge and to the rules of its own module, where the tester knows them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "events.h"
#include "host/calls/host.h"
#include "host/loader/module.h"
#include "records.h"

namespace fuzz {

// A broken rule: `rule` names it in a few words (what shrinking keeps constant), `detail` says what happened.
class Violation : public std::runtime_error {
  public:
    Violation(std::string rule, const std::string& detail)
        : std::runtime_error(rule + ": " + detail), rule_(std::move(rule)) {}
    const std::string& rule() const { return rule_; }

  private:
    std::string rule_;
};

// Where a module's two builds are.
struct ModuleSource {
    std::string name;        // the module's name: it selects the module's own rules
    std::string so_path;     // the i386 Linux build
    std::string bitmap_dir;  // the bitmaps the Linux build reads
    std::string gau_path;    // the shipped file; empty when there is none
};

struct PanelSetup {
    Binary binary = Binary::shared_object;
    std::vector<ModuleSource> modules;
    std::vector<std::string> only_gauges;  // when not empty, events reach only these titles
};

class Panel;
struct DrivenGauge;

// What one step did, for the rules of a module.
struct Step {
    const Event& event;
    DrivenGauge* gauge = nullptr;           // the gauge the event was aimed at, if any
    const gauge::MouseRect* row = nullptr;  // click: the row whose handler ran, or null
    std::size_t row_index = 0;              // its index in the list
    std::vector<standin::HostCall> calls;   // through the host's table
    std::vector<standin::SoundCall> sound_calls;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> key_events;
};

// The rules of one module, with a model of its state where its behaviour is definite.
class ModuleRules {
  public:
    virtual ~ModuleRules() = default;
    // Called after every step the panel carried out; throws Violation.
    virtual void after_step(const Step& step, Panel& panel) = 0;
};

// How often each situation a rule checks came up in this process, by name: what a run shows it reached.
void cover(const std::string& situation);
std::map<std::string, std::uint64_t>& coverage();

// The rules the tester knows by module name, or null for a module it knows none of.
std::unique_ptr<ModuleRules> rules_for_module(const std::string& name);

struct DrivenGauge {
    std::string title;
    std::size_t module = 0;    // index into the panel's modules
    std::size_t position = 0;  // index in its module's gauge_table
    gauge::GaugeHeader* header = nullptr;
    standin::Gauge driver;
    bool reachable = true;                // events reach it (PanelSetup::only_gauges)
    std::vector<std::string> named_vars;  // what its last install registered
    bool mouse_list_taken = false;        // its version-610 list is in the snapshot
};

class Panel {
  public:
    explicit Panel(const PanelSetup& setup);
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    // Carries out the event if the panel's state allows it, then checks every rule. Returns false when the
    // event does not apply now (it is skipped); throws Violation when a rule is broken.
    bool apply(const Event& event);

    standin::Host& host() { return host_; }
    std::vector<DrivenGauge>& gauges() { return gauges_; }
    DrivenGauge* find(const std::string& title);
    const std::string& module_name(std::size_t module) const { return setup_.modules[module].name; }
    // What FSSound's load and play answer now.
    std::int32_t sound_load_result() const { return sound_load_result_; }
    std::int32_t sound_play_result() const { return sound_play_result_; }
    // Named variables some gauge has registered and not unregistered.
    std::vector<std::string> registered_named_vars() const;

  private:
    void perform(const Event& event, Step& step);
    // Calls module code of the gauge as the host does: checked to be code, guarded against its faults.
    std::uint32_t guarded(DrivenGauge& gauge, const void* code,
                          std::initializer_list<std::uint32_t> arguments, const std::string& what);
    void check_calls(const Step& step);
    void check_lifecycle(const Step& step);
    void check_texts();
    void check_records(const Step& step);

    PanelSetup setup_;
    standin::Host host_;
    std::vector<std::unique_ptr<standin::Module>> modules_;
    std::vector<std::unique_ptr<ModuleRules>> rules_;
    std::vector<DrivenGauge> gauges_;
    RecordSnapshot records_;
    std::optional<RecordSnapshot> exact_records_;  // before a step that must change nothing
    std::int32_t sound_load_result_ = 1;
    std::int32_t sound_play_result_ = 1;
};

}  // namespace fuzz
