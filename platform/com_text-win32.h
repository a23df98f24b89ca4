// Texts between the ANSI code page of the tool and COM's wide strings (BSTR).
// Win32 only: included by the COM implementation and the Windows test servers.
#pragma once

#include <oleauto.h>
#include <windows.h>

#include <string>

namespace mk::platform::win32 {

inline std::wstring Widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  int length =
      ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
  return wide;
}

inline std::string Narrow(const wchar_t* text, size_t length) {
  if (text == nullptr || length == 0) return std::string();
  int size = ::WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0, nullptr,
                                   nullptr);
  std::string narrow(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), &narrow[0], size, nullptr,
                        nullptr);
  return narrow;
}

/// A BSTR's text (a null BSTR is the empty text).
inline std::string FromBstr(BSTR text) { return Narrow(text, text ? ::SysStringLen(text) : 0); }

/// A new BSTR that the receiver frees.
inline BSTR ToBstr(const std::string& text) {
  std::wstring wide = Widen(text);
  return ::SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

}  // namespace mk::platform::win32
