/*
 * Starts the office once before real work. It creates the service manager, gets the desktop,
 * builds a Hidden=true property value, loads a blank writer, calc, impress and draw document with
 * it and closes each, then terminates the desktop. A failed CreateObject returns at once, and any
 * Error from a later call silently ends the rest.
 */
#include "connection/warm_up.h"

#include "platform/automation_call.h"
#include "platform/error.h"

namespace mk {

using automation::ObjectRef;
using automation::Variant;

void WarmUpEngine(automation::ObjectFactory& factory) {
  ObjectRef manager;
  if (automation::Failed(factory.CreateObject(automation::kServiceManagerClassId, &manager))) {
    return;
  }
  try {
    const Variant office = Variant::Object(manager);
    Variant desktop, hidden;
    automation::CallMethod(office, "createInstance",
                           {Variant::Text("com.sun.star.frame.Desktop")}, &desktop);
    automation::CallMethod(office, "Bridge_GetStruct",
                           {Variant::Text("com.sun.star.beans.PropertyValue")}, &hidden);
    automation::PutProperty(hidden, "Name", Variant::Text("Hidden"));
    automation::PutProperty(hidden, "Value", Variant::Bool(true));
    for (const char* family : {"private:factory/swriter", "private:factory/scalc",
                               "private:factory/simpress", "private:factory/sdraw"}) {
      Variant document;
      automation::CallMethod(desktop, "loadComponentFromURL",
                             {Variant::Text(family), Variant::Text("_blank"), Variant::Int32(0),
                              Variant::Array({hidden})},
                             &document);
      // A load may give no document; Close(false) runs only on one that was made.
      if (document.IsPresent()) automation::CallMethod(document, "Close", {Variant::Bool(false)});
    }
    automation::CallMethod(desktop, "Terminate", {});
  } catch (const Error&) {
  }
}

}  // namespace mk
