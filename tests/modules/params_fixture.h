// The parameter table of the ParamsFixture test module: every parameter kind, with the
// flag combinations whose host definitions the tests check. Tests include it to know
// what the module adds.
#pragma once
#include "hostapi/params.h"

namespace fixture {

using fl::ParamSpec;

// Feeds the module's parameter setup and its arbitrary-data callback, which both walk this one
// table, so the two agree on what each row is. Order matters: the host's input layer takes index
// 0, so the first row is parameter 1, and the module's render checks out 13, 14 and 16 by
// position. The third value in a row is a separate number that matches the position only up to
// "Notes"; "Node ID" comes 17th but carries 47. A row inserted before "Notes" therefore shifts
// what the render reads, even if the numbers stay unchanged.
inline constexpr ParamSpec kParamsFixture[] = {
    {fl::kParamGroupStart, "Group", 1, 0, 0, 0, 0, 0, 0, 0, nullptr, {}},
    {fl::kParamFloat, "Speed", 2, 0, 1000, 0, 200, 50, 1, 0, nullptr, {}},
    {fl::kParamFloat, "Hidden Speed", 3, -10, 10, -5, 5, -2.5, 2, fl::kParamInvisible, nullptr, {}},
    {fl::kParamAngle, "Angle", 4, 0, 0, 0, 0, 45.5, 0, 0, nullptr, {}},
    {fl::kParamCheckbox, "Enabled", 5, 0, 0, 0, 0, 1, 0, fl::kParamOldProjectsOff, "On", {}},
    {fl::kParamPopup, "Mode", 6, 0, 0, 0, 0, 2, 0, fl::kParamSupervise, "One|Two|Three", {}},
    {fl::kParamPopup, "Lonely", 7, 0, 0, 0, 0, 1, 0, 0, nullptr, {}},
    {fl::kParamColor, "Tint", 8, 0, 0, 0, 0, 0, 0, 0, nullptr, {1.2f, 0.5f, -1.0f, 0.0f}},
    {fl::kParamPoint, "Centre", 9, 0, 0, 0, 0, 100.25, 0, fl::kParamCollapsed, nullptr, {-20.5f, 0, 0, 0}},
    {fl::kParamLayer, "Source", 10, 0, 0, 0, 0, 0.5, 0, 0, nullptr, {}},
    {fl::kParamLayer, "Other", 11, 0, 0, 0, 0, 0.49, 0, 0, nullptr, {}},
    {fl::kParamButton, "Press", 12, 0, 0, 0, 0, 0, 0, fl::kParamInvisible | fl::kParamNoTimeVary, "Go", {}},
    {fl::kParamCurve, "Size over Life", 13, 0, 0, 0, 0, 0, 0, fl::kParamInvisible | fl::kParamDisabled, nullptr,
     {0.25f, 0, 0, 0}},
    {fl::kParamGradient, "Colour over Life", 14, 0, 0, 0, 0, 0, 0, fl::kParamCollapsed, nullptr, {}},
    {fl::kParamNoData, "Banner", 15, 0, 0, 0, 0, 0, 0, fl::kParamInvisible, nullptr, {}},
    {fl::kParamText, "Notes", 16, 0, 0, 0, 0, 0, 0, fl::kParamCollapsed, nullptr, {}},
    {fl::kParamIdSlider, "Node ID", 47, -1, 1e6, -1, 1e6, 0, 0, 0, nullptr, {}},
    {fl::kParamIdSlider, "Wire 22", 22, 0, 1, 0, 1, 0, 0, 0, nullptr, {}},
    {fl::kParamIdSlider, "Wire 25", 25, 0, 1, 0, 1, 0, 0, 0, nullptr, {}},
    {fl::kParamIdSlider, "Scale 26", 26, 0, 1, 0, 1, 1, 0, fl::kParamCollapsed, nullptr, {}},
    {fl::kParamIdSlider, "Scale 21", 21, 0, 1, 0, 1, 1, 0, 0, nullptr, {}},
    {fl::kParamPath, "Path", 17, 0, 0, 0, 0, 3.9, 0, 0, nullptr, {}},
    {fl::kParamGroupEnd, "Group", 18, 0, 0, 0, 0, 0, 0, 0, nullptr, {}},
    {fl::kParamFloat, "Limited", 19, 0, 1, 0, 1, 0.5, 3, fl::kParamNoTimeVary | fl::kParamDisabled, nullptr, {}},
    {fl::kParamCurve, "Linear Fade", 20, 0, 0, 0, 0, 0, 0, 0, nullptr, {1.5f, 0, 0, 0}},
    {fl::kParamText, "Cache Path", 30000, 0, 0, 0, 0, 0, 0, fl::kParamInvisible, nullptr, {}},
    {fl::kParamFloat, "A Name Longer Than Thirty-One Bytes", 27, 0, 1, 0, 1, 0, 0, 0, nullptr, {}},
};

// Follows the table by itself when rows are added or removed. It is 27 now, and the module reports
// 28 parameters to the host because the input layer counts as one too.
inline constexpr int32_t kParamsFixtureCount = int32_t(sizeof kParamsFixture / sizeof kParamsFixture[0]);

}  // namespace fixture
