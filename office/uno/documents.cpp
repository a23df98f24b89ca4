#include "office/uno/documents.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/document/BrokenPackageRequest.hpp>
#include <com/sun/star/document/FilterOptionsRequest.hpp>
#include <com/sun/star/document/XInteractionFilterOptions.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/XDesktop.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/task/PasswordRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/ucb/IOErrorCode.hpp>
#include <com/sun/star/ucb/InteractiveIOException.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/implbase1.hxx>

#include "formats/causes.h"
#include "formats/document_types.h"
#include "formats/file_url.h"
#include "formats/legacy_encryption.h"
#include "formats/path_parts.h"
#include "platform/files.h"
#include "platform/services.h"
#include "office/uno/engine.h"
#include "office/uno/engine_program.h"
#include "office/uno/font_tracking.h"
#include "office/uno/run_folder.h"

namespace mk::automation::uno {

using css::beans::PropertyValue;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;

namespace {

/// Why a document gave no document, as far as it can be told, and why a
/// store gave no PDF: kEmpty, kDamaged, kPassword, kUnreadable, kNotWritten
/// or kNoSpace.
using Failure = FailureCause;

/// Raises the failure as the exception that carries its code and its text.
HResult Fail(Failure cause, const std::string& path, ExceptionInfo* exception) {
  if (exception) {
    exception->description = CauseText(cause, path);
    exception->code = CauseCode(cause);
  }
  return kDispException;
}

/// A document that the office read as damaged may only have found no room
/// where the engine writes its parts: then that is told.
HResult FailUnlessNoRoom(Failure cause, const std::string& path, ExceptionInfo* exception) {
  const std::string no_room = TempFolderWriteFailure();
  if (!no_room.empty()) return Fail(Failure::kNoSpace, no_room, exception);
  return Fail(cause, path, exception);
}

/// The import filters that read any bytes as plain text: what the office
/// falls back to when nothing else reads a file.
constexpr const char* kPlainTextFilters[] = {
    "Text",
    "Text (encoded)",
    "Text - txt - csv (StarCalc)",
    "Text (StarWriter/Web)",
    "Text (encoded) (StarWriter/Web)",
    "Text (StarWriter/GlobalDocument)",
    "Text (encoded) (StarWriter/GlobalDocument)",
};

/// Formats that are text: the office reads any content of theirs as text,
/// an empty file is an empty document.
bool IsTextFormat(const std::string& path) {
  const DocumentType* type = FindDocumentType(ExtensionOf(path));
  return type && type->read_as_text;
}

bool IsPlainTextFilter(const OUString& filter) {
  for (const char* name : kPlainTextFilters) {
    if (filter.equalsAscii(name)) return true;
  }
  return false;
}

/// The path of a local file URL, byte for byte; empty for any other URL.
std::string PathOfUrl(const Any& url_value) {
  OUString url;
  return (url_value >>= url) ? platform::PathOfFileUrl(ToUtf8(url)) : "";
}

/// What can be told of a document before the office sees it.
Failure CheckSource(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == EACCES || errno == EPERM ? Failure::kUnreadable : Failure::kNone;
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // Read through this descriptor: a pipe put in the file's place meanwhile
  // cannot block the reading.
  const bool encrypted =
      regular && platform::HasLegacyEncryption(
                     [fd](std::uint64_t at, std::size_t size, unsigned char* out) {
                       return pread(fd, out, size, static_cast<off_t>(at)) ==
                              static_cast<ssize_t>(size);
                     },
                     static_cast<std::uint64_t>(st.st_size));
  close(fd);
  if (encrypted) return Failure::kPassword;
  return regular && st.st_size == 0 && !IsTextFormat(path) ? Failure::kEmpty : Failure::kNone;
}

/// Answers the office's questions during a load without anyone to ask:
/// never a password, never a repair, nothing else chosen either (the office
/// then goes on as without a handler), and remembers which cause a question
/// revealed. Called on a thread of the bridge.
class QuestionRecorder : public cppu::WeakImplHelper1<css::task::XInteractionHandler> {
 public:
  void SAL_CALL handle(const Reference<css::task::XInteractionRequest>& request) override {
    if (!request.is()) return;
    const Any question = request->getRequest();
    css::document::FilterOptionsRequest options;
    if (question >>= options) {
      KeepFilterOptions(request, options.rProperties);
      return;
    }
    Failure cause = Failure::kNone;
    css::task::PasswordRequest password;
    css::document::BrokenPackageRequest broken;
    css::ucb::InteractiveIOException io;
    if (question >>= password) {
      cause = Failure::kPassword;
    } else if (question >>= broken) {
      cause = Failure::kDamaged;
    } else if ((question >>= io) && io.Code == css::ucb::IOErrorCode_ACCESS_DENIED) {
      cause = Failure::kUnreadable;
    }
    if (cause == Failure::kNone) return;
    Record(cause);
    for (const auto& continuation : request->getContinuations()) {
      Reference<css::task::XInteractionAbort> abort(continuation, UNO_QUERY);
      if (abort.is()) {
        abort->select();
        return;
      }
    }
  }

  Failure Cause() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cause_;
  }

 private:
  /// A filter's import options are asked only where someone could answer:
  /// the filter gets the options it would have had without a handler.
  static void KeepFilterOptions(const Reference<css::task::XInteractionRequest>& request,
                                const Sequence<PropertyValue>& descriptor) {
    for (const auto& continuation : request->getContinuations()) {
      Reference<css::document::XInteractionFilterOptions> keep(continuation, UNO_QUERY);
      if (keep.is()) {
        keep->setFilterOptions(descriptor);
        keep->select();
        return;
      }
    }
  }

  void Record(Failure cause) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cause_ == Failure::kNone) cause_ = cause;
  }

  std::mutex mutex_;
  Failure cause_ = Failure::kNone;
};

void SetArgument(Sequence<PropertyValue>* args, const char* name, const Any& value) {
  PropertyValue* values = args->getArray();
  for (sal_Int32 i = 0; i < args->getLength(); ++i) {
    if (values[i].Name.equalsAscii(name)) {
      values[i].Value = value;
      return;
    }
  }
  sal_Int32 at = args->getLength();
  args->realloc(at + 1);
  args->getArray()[at] = PropertyValue(OUString::createFromAscii(name), 0, value,
                                       css::beans::PropertyState_DIRECT_VALUE);
}

/// The load arguments as sent, made safe for any document: the source is
/// only read (the user's write permission does not matter), no macro of it
/// runs, no link of it is updated, and no question waits for an answer.
Any SafeLoadArguments(const Any& sent, const Reference<css::task::XInteractionHandler>& handler) {
  // The core's arguments come as an array of values that hold structs.
  Sequence<PropertyValue> args;
  Sequence<Any> values;
  if (!(sent >>= args) && (sent >>= values)) {
    args.realloc(values.getLength());
    for (sal_Int32 i = 0; i < values.getLength(); ++i) values[i] >>= args.getArray()[i];
  }
  // These four override whatever the client sent, because the client's
  // arguments are those of the conversion step, written for a person's
  // office:
  // - ReadOnly: the conversion step sends false, which makes the office open
  //   the source for writing, and refuse one the user may read but not write.
  //   Read only, the office never writes a source.
  // - MacroExecutionMode: a document is untrusted; without this, the
  //   profile's settings alone would stand between its code and the user.
  //   Lowered, with the profile's, only by a test's engine program, to show
  //   that a document's code does run once both walls are down
  //   (DocumentMacrosAllowed).
  // - UpdateDocMode: a link to other files or to the network is not followed
  //   to refresh the document; the PDF shows what the document holds.
  // - InteractionHandler: nobody is there to answer the office's questions
  //   (a password, a repair, filter options), and one left unanswered would
  //   hang the load; the answers also tell why a load gave no document.
  SetArgument(&args, "ReadOnly", Any(true));
  SetArgument(&args, "MacroExecutionMode",
              Any(DocumentMacrosAllowed() ? css::document::MacroExecMode::ALWAYS_EXECUTE_NO_WARN
                                          : css::document::MacroExecMode::NEVER_EXECUTE));
  SetArgument(&args, "UpdateDocMode", Any(css::document::UpdateDocMode::NO_UPDATE));
  SetArgument(&args, "InteractionHandler", Any(handler));
  return Any(args);
}

Any Invoke(const Reference<css::script::XInvocation2>& target, const OUString& member,
           const Sequence<Any>& params) {
  Sequence<sal_Int16> out_indexes;
  Sequence<Any> out_values;
  return target->invoke(member, params, out_indexes, out_values);
}

/// The import filter that read the loaded document; empty when unknown.
OUString ImportFilter(const Any& document) {
  Reference<css::frame::XModel> model(document, UNO_QUERY);
  if (!model.is()) return OUString();
  for (const PropertyValue& arg : model->getArgs()) {
    OUString filter;
    if (arg.Name == "FilterName" && (arg.Value >>= filter)) return filter;
  }
  return OUString();
}

void CloseQuietly(const Any& document) {
  try {
    Reference<css::util::XCloseable> closeable(document, UNO_QUERY);
    if (closeable.is()) {
      closeable->close(true);
      return;
    }
    Reference<css::lang::XComponent> component(document, UNO_QUERY);
    if (component.is()) component->dispose();
  } catch (const css::uno::Exception&) {
  }
}

}  // namespace

MemberRole RoleOf(const OUString& exact_name, bool is_method,
                  const Reference<css::uno::XInterface>& object) {
  if (!is_method) return MemberRole::kPlain;
  const bool desktop = Reference<css::frame::XDesktop>(object, UNO_QUERY).is();
  if (desktop && exact_name == "loadComponentFromURL") return MemberRole::kLoad;
  if (desktop && exact_name == "terminate") return MemberRole::kTerminate;
  if (exact_name == "storeToURL" && Reference<css::frame::XStorable>(object, UNO_QUERY).is()) {
    return MemberRole::kStore;
  }
  return MemberRole::kPlain;
}

HResult LoadDocument(Engine& engine, const Reference<css::script::XInvocation2>& desktop,
                     const Sequence<Any>& params, Any* document, ExceptionInfo* exception) {
  const std::string path = params.getLength() == 4 ? PathOfUrl(params[0]) : "";
  if (path.empty()) {  // not a document of the file system: as sent
    *document = Invoke(desktop, "loadComponentFromURL", params);
    return kOk;
  }
  Failure cause = CheckSource(path);
  if (cause != Failure::kNone) return Fail(cause, path, exception);

  // The office lays a document out while it loads it: the fonts it uses
  // are tracked from here to the store.
  StartFontTracking(engine);
  auto* questions = new QuestionRecorder;
  const Reference<css::task::XInteractionHandler> handler(questions);
  Sequence<Any> safe = params;
  safe.getArray()[3] = SafeLoadArguments(params[3], handler);
  try {
    *document = Invoke(desktop, "loadComponentFromURL", safe);
  } catch (const css::lang::DisposedException&) {
    throw;
  } catch (const css::uno::RuntimeException&) {
    if (!engine.Alive()) throw;
    document->clear();
  } catch (const css::uno::Exception&) {
    // What the office throws names no cause but its source code; what it
    // asked during the load may.
    document->clear();
  }
  cause = questions->Cause();
  if (Reference<css::uno::XInterface>(*document, UNO_QUERY).is()) {
    // A question answered without an answer may still leave a document;
    // only a document read as nothing but text is doubted.
    if (IsTextFormat(path) || !IsPlainTextFilter(ImportFilter(*document))) return kOk;
    CloseQuietly(*document);
    if (cause == Failure::kNone) cause = Failure::kDamaged;
  }
  document->clear();
  // A readable file of a binary or packaged format that the office could
  // not make a document of, without a question, is damaged or not what its
  // name says: a cut compound file, a package whose content does not parse.
  // A text format reads whatever its bytes: its failure has no cause to
  // tell.
  if (cause == Failure::kNone && !IsTextFormat(path)) cause = Failure::kDamaged;
  if (cause == Failure::kNone) {
    // No cause to tell, unless the engine could not write.
    const std::string no_room = TempFolderWriteFailure();
    return no_room.empty() ? kOk : Fail(Failure::kNoSpace, no_room, exception);
  }
  if (cause == Failure::kDamaged) return FailUnlessNoRoom(cause, path, exception);
  return Fail(cause, path, exception);
}

namespace {

/// A folder of the engine's own for one PDF; empty when it cannot be made.
std::string MakeExportFolder(Engine& engine) {
  std::string pattern = engine.Folder() + "/export-XXXXXX";
  return mkdtemp(pattern.data()) ? pattern : "";
}

}  // namespace

HResult StoreDocument(Engine& engine, const Reference<css::script::XInvocation2>& document,
                      const Sequence<Any>& params,
                      std::optional<std::vector<FontSubstitution>>* fonts,
                      ExceptionInfo* exception) {
  const std::string target = params.getLength() == 2 ? PathOfUrl(params[0]) : "";
  const std::string folder = target.empty() ? "" : MakeExportFolder(engine);
  if (folder.empty()) {
    Invoke(document, "storeToURL", params);
    return kOk;
  }
  // The office writes its temporary files beside the file it writes, and
  // writes a new file in place: here, both stay in the engine's folder.
  const std::string written = folder + "/" + target.substr(target.rfind('/') + 1);
  Sequence<Any> redirected = params;
  redirected.getArray()[0] <<= ToUString(platform::PosixFileUrl(written));
  bool placed = false;
  try {
    Invoke(document, "storeToURL", redirected);
    std::string error;
    placed = platform::files().PlaceFile(written, target, &error);
  } catch (...) {
    platform::files().DiscardFile(written);
    throw;
  }
  platform::files().DiscardFile(written);
  if (placed) {
    *fonts = FinishFontTracking(engine);
    return kOk;
  }
  return Fail(Failure::kNotWritten, target, exception);
}

}  // namespace mk::automation::uno
