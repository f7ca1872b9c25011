// States of the bench saved by name: the clock's tick, every host variable's value, the named variables,
// the light and the courses values follow. They are kept in a plain text file beside the panel's
// configuration, one block a state, so that they outlive the server and can be read and mended by hand:
//
//   state climb out
//   tick 1200
//   light night
//   token 61 90
//   var asi1_on 1
//   profile 65 sine 0 2000 20 at 4.5
//   end
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "profiles.h"

namespace workbench {

struct BenchState {
    std::string name;
    std::int64_t tick = 0;
    bool night = false;
    std::map<std::int32_t, double> tokens;
    std::map<std::string, std::int32_t> vars;
    std::map<std::int32_t, std::pair<Profile, double>> profiles;  // course and the seconds it has run
};

// What is wrong with a state's name, or an empty text: a name is 1 to 60 characters on one line, not
// starting or ending with a space.
std::string state_name_problem(std::string_view name);

// The file's text for the states, in the order given.
std::string write_states(const std::vector<BenchState>& states);
// The states a file's text holds. A line that cannot be read is left out and said in `problems`
// ("line 7: ..."); the rest of the file is kept.
std::vector<BenchState> read_states(std::string_view text, std::vector<std::string>& problems);

// The states file of a panel configuration: its name with .states in place of its extension.
std::filesystem::path states_file_for(const std::filesystem::path& config);
// Reads the states file; no file is no states. Problems as read_states gives them, with the file's name.
std::vector<BenchState> load_states(const std::filesystem::path& file, std::vector<std::string>& problems);
// Writes the states file whole, through a file beside it that takes its place at once, so that a reader
// never finds half of it; returns what went wrong, or an empty text.
std::string store_states(const std::filesystem::path& file, const std::vector<BenchState>& states);

}  // namespace workbench
