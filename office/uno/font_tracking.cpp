/*
 * Brackets a conversion with the office's tracking of font mappings. StartFontTracking begins it
 * before the load, and FinishFontTracking reads the office's items after the store and reduces
 * them to substitutions. Both look the toolkit up anew and call it through OnMainThreadQuietly,
 * which catches UNO and standard exceptions, so a gone engine or an office without the interface
 * yields nothing rather than an error.
 */
#include "office/uno/font_tracking.h"

#include <exception>

#include <com/sun/star/awt/XFontMappingUse.hpp>
#include <com/sun/star/awt/XFontMappingUseItem.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>

#include "office/uno/engine.h"

namespace mk::automation::uno {
namespace {

using css::uno::Reference;

/// The engine's toolkit, which keeps the tracking for the whole engine
/// process; null when it has no such interface.
Reference<css::awt::XFontMappingUse> FontMappingUseOf(Engine& engine) {
  if (!engine.ServiceManager().is()) return nullptr;
  // With UNO_QUERY the reference stays empty when the toolkit lacks the interface, which is what
  // callers test with is().
  return Reference<css::awt::XFontMappingUse>(
      engine.ServiceManager()->createInstanceWithContext("com.sun.star.awt.Toolkit",
                                                         engine.Context()),
      css::uno::UNO_QUERY);
}

/// Runs task on engine's main thread; what it throws ends it quietly.
void OnMainThreadQuietly(Engine& engine, const std::function<void()>& task) {
  engine.OnMainThread([&] {
    try {
      task();
    } catch (const css::uno::Exception&) {
    } catch (const std::exception&) {
    }
  });
}

}  // namespace

void StartFontTracking(Engine& engine) {
  OnMainThreadQuietly(engine, [&] {
    const Reference<css::awt::XFontMappingUse> tracking = FontMappingUseOf(engine);
    if (tracking.is()) tracking->startTrackingFontMappingUse();
  });
}

std::vector<FontSubstitution> FinishFontTracking(Engine& engine) {
  std::vector<FontMappingUse> uses;
  OnMainThreadQuietly(engine, [&] {
    const Reference<css::awt::XFontMappingUse> tracking = FontMappingUseOf(engine);
    if (!tracking.is()) return;
    // Items go to a local list and reach uses only after every one is read, so a throw partway
    // leaves uses empty rather than half filled.
    std::vector<FontMappingUse> reported;
    for (const css::awt::XFontMappingUseItem& item : tracking->finishTrackingFontMappingUse()) {
      FontMappingUse use{ToUtf8(item.originalFont), {}, item.count};
      for (const OUString& font : item.usedFonts) use.used.push_back(ToUtf8(font));
      reported.push_back(std::move(use));
    }
    uses = std::move(reported);
  });
  return SubstitutionsOf(uses);
}

}  // namespace mk::automation::uno
