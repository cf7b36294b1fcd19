// The Qt views of the built-in families (settings sheets, read-back views), registered with
// CFamilyViews once at start. A family's views are one line in family_views_setup.cpp.
#pragma once

namespace qk {

void RegisterBuiltInViews();

}  // namespace qk
