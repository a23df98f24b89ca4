// The names of the settings file's section that steers the run itself, and
// of its keys, with the defaults of those that the run flow reads.
#pragma once

namespace mk::settings_names {

constexpr const char* kMorvikSection = "MORVIK_SETTINGS";

constexpr const char* kActivateTimeoutKey = "ActivateTimeout";
constexpr const char* kActivateTimeoutDefault = "True";
constexpr const char* kTimeoutKey = "Timeout";
/// True: each document of a batch gets an office engine that has served no
/// document before.
constexpr const char* kFreshEnginePerDocumentKey = "FreshEnginePerDocument";
constexpr const char* kFreshEnginePerDocumentDefault = "False";

}  // namespace mk::settings_names
