// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed texts of analytics categories, actions and labels.
#include <unordered_map>

#include "core/QDGoogleAnalytics.h"

namespace velorin {
namespace {

// Translates the numeric ids of categories, labels and actions into the fixed texts sent in event
// hits. Each public function owns one table and passes it here with its own fallback text, so an
// id without an entry still yields a value and the hit is sent. eventFields() puts the results
// into "ec", "ea" and "el", and uses label texts with underscores as templates for its parameters
// as well.
std::string lookup(const std::unordered_map<std::uint64_t, const char*>& table, std::uint64_t id,
                   const char* unknown) {
    auto it = table.find(id);
    return it == table.end() ? unknown : it->second;
}

}  // namespace

// Id 6 has no entry, nor has 0, so both give "unknown category".
std::string QDGoogleAnalytics::stringForCategory(std::uint64_t id) {
    // Built on the first call, which the language guards against racing threads, and only read
    // afterwards, so lookups need no lock. Each id may be listed once: the map keeps a single
    // entry per key.
    static const std::unordered_map<std::uint64_t, const char*> table = {
        {1, "Home Page"},          {2, "Open Or Close"},      {3, "Camera Operate"},
        {4, "Microphone Operate"}, {5, "Rotate Operate"},     {7, "HD Operate"},
        {8, "Transparent Operate"}, {9, "Zoom Operate"},      {10, "Rervese Operate"},
        {11, "Open DoubleCamera"}, {12, "Snapshot Camera"},   {13, "Record Camera"},
        {14, "Virtual Camera"},    {15, "Virtual Background"}, {16, "Filter Camera"},
        {17, "Effect Camera"},     {18, "Adjustment Camera"}, {19, "Tessaly Library"},
        {20, "Tessaly Menu"},      {21, "Setting Window"},    {22, "Close"},
        {23, "Check for Update"},  {24, "Feedback"},          {25, "GudieView"},
    };
    return lookup(table, id, "unknown category");
}

// An underscore here is syntax, not decoration. When parameters are given, eventFields() splits
// the text at each one and looks the parts up by exact, case-sensitive name: "Module_Source_Color"
// asks for Module, Source and Color. Renaming a part therefore means changing the keys callers
// pass.
std::string QDGoogleAnalytics::stringForLabel(std::uint64_t id) {
    // A trailing underscore marks a label with a single key: "Page_" splits into "Page" and an
    // empty part, which is skipped. Texts without an underscore, such as "By:Click", ignore the
    // parameters.
    static const std::unordered_map<std::uint64_t, const char*> table = {
        {1, "Success"},
        {2, "Page_"},
        {3, "By:Click"},
        {4, "Module_"},
        {5, "Module_OS"},
        {6, "Module_OS_Type"},
        {7, "Amount_"},
        {8, "Module_Source"},
        {9, "Module_Source_Color"},
        {10, "Module_Source_Choose"},
        {11, "Module_Source_Choose_Duration_Use"},
        {12, "Module_Source_Save"},
        {13, "Module_Source_Window"},
        {14, "Module_Source_Window_Platform"},
        {15, "Module_Source_Style"},
        {16, "Module_Source_Feature"},
        {17, "Module_Source_Ratio"},
        {18, "Module_Source_Format"},
        {19, "Type_"},
        {20, "Type_Email_Result"},
        {21, "From_"},
        {22, "Plugin"},
        {23, "Extension"},
    };
    // The fallback has no underscore either, so parameters passed with an unlisted id are not
    // sent.
    return lookup(table, id, "unknown label");
}

// Underscores have no special role in action texts; they are sent as written.
std::string QDGoogleAnalytics::stringForAction(std::uint64_t id) {
    // Ids 0 and 3 have no entry. Some ids share a text, such as 36 to 38, 46 and 47, or 81 and 82,
    // so the action field alone does not tell those apart.
    static const std::unordered_map<std::uint64_t, const char*> table = {
        {1, "OOC First"},
        {2, "OOC Open"},
        {4, "PH Collect"},
        {5, "PH_Show Camera"},
        {6, "PH_Show Microphone"},
        {7, "CO Click Camera_Menu"},
        {8, "CO_Switch_Camera"},
        {9, "CO_Click Connect Phone"},
        {10, "CO_Switch Camera Error"},
        {11, "MO_Click Microphone Menu"},
        {12, "CO_Switch Microphone"},
        {13, "RO Click Rotate Menu"},
        {14, "RO Click Rotate"},
        {15, "FO Click Flip Menu"},
        {16, "FO Click HD_Menu"},
        {17, "FO Click Flip"},
        {18, "TO Click Transparent Menu"},
        {19, "TO Click Transparent"},
        {20, "TO Click Zoom Menu"},
        {21, "RO Click Rervese"},
        {22, "RO Click SwitchCam"},
        {23, "TO Click Zoom"},
        {24, "SC Click Snapshot"},
        {25, "RC Click Record"},
        {26, "RC Click Pause"},
        {27, "RC Click Restart"},
        {28, "RC Click Stop"},
        {29, "VC Enabled Camera"},
        {30, "VC Close Camera"},
        {31, "VC How to Connect"},
        {32, "VC GetHelp"},
        {33, "VB Background Show"},
        {34, "VB Click Original"},
        {35, "VB Click Blur"},
        {36, "VB Click Chroma Key"},
        {37, "VB Click Chroma Key"},
        {38, "VB Click Chroma Key"},
        {39, "VB Click Upload File"},
        {40, "VB Change Quality"},
        {41, "VB Change Blur"},
        {42, "VB Delete Backgroud"},
        {43, "VB Open Library"},
        {44, "FC Filter Show"},
        {45, "FC Click Original"},
        {46, "FC Switch Filter"},
        {47, "FC Switch Filter"},
        {48, "EC Click Original"},
        {49, "EC Switch Effect"},
        {50, "EC Switch Effect Error"},
        {51, "AC Adjustment Show"},
        {52, "AC Change Color Adjustment"},
        {53, "AC Change Light Adjustment"},
        {54, "AC Reset Color Adjustment"},
        {55, "AC Reset Light Adjustment"},
        {56, "TL Library Show"},
        {57, "TL Click Clear Library"},
        {58, "TL Click Delete Items"},
        {59, "TL Click Preview"},
        {60, "TL Click Open"},
        {61, "TL Click Delete Item"},
        {62, "TL Click Sort By"},
        {63, "TL Click Back"},
        {64, "TM Click Menu"},
        {65, "TM Click MenuItem"},
        {66, "SW General Show"},
        {67, "SW General Operate"},
        {68, "SW Video Show"},
        {69, "SW Video Operate"},
        {70, "SW Record Show"},
        {71, "SW Record Operate"},
        {72, "SW_Snapshot_Show"},
        {73, "SW Snapshot Operate"},
        {74, "Close page"},
        {75, "CFU Click Retry"},
        {76, "CFU Click Cancel"},
        {77, "CFU Click UpdateNow"},
        {78, "CF Update Show"},
        {79, "FD Show"},
        {80, "FD Click_Send"},
        {81, "GV Guide One Show"},
        {82, "GV Guide One Show"},
        {83, "GV Click Back"},
        {84, "GV Click Choose Later"},
        {85, "GV Role Collect"},
        {86, "GV Click Save"},
    };
    // The result is a new string, so callers may change it without touching the table.
    return lookup(table, id, "unknown action");
}

}  // namespace velorin
