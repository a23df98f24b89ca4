// The one object through which the tool talks to the office suite: connect,
// open, export as PDF, close, disconnect, over late-bound automation calls.
#pragma once

#include <string>

#include "platform/automation.h"

namespace mk {

class TOOoWriter {
 public:
  /// Prepares automation use on the calling thread.
  TOOoWriter();
  /// Ends automation use on the thread; does not close or disconnect.
  ~TOOoWriter();
  TOOoWriter(const TOOoWriter&) = delete;
  TOOoWriter& operator=(const TOOoWriter&) = delete;

  /// Creates the service manager unless there is one. Returns whether it is
  /// present. Throws mk::Error with the automation error text when the
  /// object cannot be created.
  bool Connect();
  /// Loads the document at path hidden; returns the new DocumentLoaded.
  /// Throws "Operation abgebrochen" when not connected, and the automation
  /// error texts for failed calls.
  bool OpenDocument(const std::string& path);
  /// Stores the loaded document at pdf_path through the PDF export filter
  /// with filter_data. Never throws: every failure is absorbed.
  void ExportToPdf(const std::string& pdf_path, automation::Variant& filter_data);
  /// Closes the loaded document and terminates its desktop; nothing when no
  /// document is loaded.
  void CloseDocument();
  /// Closes a loaded document, then releases the service manager.
  void Disconnect();
  /// A new "com.sun.star.beans.PropertyValue" with Name and Value; works on
  /// copies of its arguments.
  automation::Variant MakePropertyValue(const std::string& name, const automation::Variant& value);

  const automation::Variant& ServiceManager() const { return service_manager_; }
  const automation::Variant& Document() const { return document_; }
  const automation::Variant& Desktop() const { return desktop_; }
  bool Connected() const { return connected_; }
  bool DocumentLoaded() const { return document_loaded_; }
  bool IsHtml() const { return is_html_; }

 private:
  automation::Variant service_manager_;
  automation::Variant document_;
  bool connected_ = false;
  bool document_loaded_ = false;
  automation::Variant desktop_;
  bool is_html_ = false;
};

}  // namespace mk
