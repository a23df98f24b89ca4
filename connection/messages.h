// The lines the office connection writes to standard output, letter for
// letter (their spelling is that of the texts users and scripts know).
#pragma once

namespace mk::connection_messages {

constexpr const char kNoSettingsFile[] = "Information: No inifile mk.ini found. Exit now!";
constexpr const char kDocumentPasswordMissing[] =
    "Infomation: You must fill out the document password field for a correct document encrytion.";
constexpr const char kPermissionPasswordMissing[] =
    "Infomation: You must fill out the permission password field for a correct permission "
    "encrytion.";

}  // namespace mk::connection_messages
