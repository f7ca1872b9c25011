// The panel configuration as gaugeview reads it: the windows, the gauges placed and the lines that cannot be
// used, as the panel's document (tools/common/panel_document.h) reads them from the file's bytes.
#pragma once

#include "tools/common/panel_document.h"

namespace gaugeview {

using panel_file::MAX_PANEL_PIXELS;
using panel_file::PanelConfig;
using panel_file::PanelLineError;
using panel_file::PanelPlacement;
using panel_file::PanelWindow;
using panel_file::parse_panel_config;

}  // namespace gaugeview
