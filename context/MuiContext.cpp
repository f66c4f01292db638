/*
 * Gathers the product context at start. SetupFolders must run before ReadConfiguration, which
 * reads config.xml from the data folder SetupFolders builds, then config-ext.xml beside the
 * launcher, and derives the home, support and buy links. A guard releases the options module on
 * every exit, and a process-wide pointer holds the running context.
 */
#include "MuiContext.h"

#include <QCoreApplication>
#include <stdexcept>

#include "Bcbie.h"
#include "SaveOptionXml.h"

namespace {

// Releases the options module when the reads are done, also when one throws.
struct OptionsModule {
  I_SaveOptionXml* module;
  ~OptionsModule() { module->Release(); }
  QString Text(const char16_t* key) { return QString::fromUtf16(module->GetText(key)); }
};

bool Load(OptionsModule& options, const QString& path) {
  // Converts the path to UTF-16 for the module; the temporary string lives until the call returns.
  return options.module->Load(path.toStdU16String().c_str());
}

}  // namespace

namespace {
MuiContext* tag = nullptr;
}

MuiContext* ContextTag() {
  return tag;
}
void SetContextTag(MuiContext* context) {
  tag = context;
}

// Qt has read the program's own path from the kernel already (the launcher reads it for the
// plug-in folders); the folder is the same, symbolic links resolved.
QString LauncherFolder() {
  const QString folder = QCoreApplication::applicationDirPath();
  return folder.endsWith(u'/') ? folder : folder + u'/';
}

void SetupFolders(MuiContext& context, const QString& exeFolder, const char* title,
                  const char* purchase) {
  context.ExeFolder = exeFolder;
  context.Title = QString::fromLocal8Bit(title);
  // E.g. folder /opt/app/ and title T give /opt/app/sys/soft/T/.
  context.DataFolder = exeFolder + QStringLiteral("sys/soft/") + context.Title + u'/';
  context.StudioName = QString::fromLatin1(STUDIO_NAME);
  context.PurchaseLink = QString::fromLocal8Bit(purchase);
}

void ReadConfiguration(MuiContext& context) {
  I_Plug* created = Plug::CreateModule(SAVE_OPTION_XML);
  if (!created) throw std::runtime_error("The options module \"SaveOptionXml\" is not installed.");
  OptionsModule options{static_cast<I_SaveOptionXml*>(created)};

  // This load's result is not checked; the reads below run either way.
  Load(options, context.DataFolder + QStringLiteral("config.xml"));
  context.Version = options.Text(u"product\\version");
  context.PurchaseLink += options.Text(u"product\\purchase_code");
  const QString official = options.Text(u"product\\purchase_officallink");

  // Without config-ext.xml, language 0 and web type 2 stand.
  int language = 0, webType = 2;
  if (Load(options, context.ExeFolder + QStringLiteral("config-ext.xml"))) {
    language = options.module->GetInt(u"product\\language");
    webType = options.module->GetInt(u"product\\webtype");
  }
  CSTRWEBLINK links;
  MakeWebLinks(language, QString::fromLatin1(WEB_NAME), &links);
  context.HomeLink = links.Home;
  context.SupportLink = links.Support;
  // Web types 0 and 1 reuse the purchase link; 2 joins the purchase folder, "purchase-" and the
  // official code; any other value leaves BuyLink unset.
  if (webType == 0 || webType == 1)
    context.BuyLink = context.PurchaseLink;
  else if (webType == 2)
    context.BuyLink = links.PurchaseBase + QStringLiteral("purchase-") + official;

  context.Copyright = QString::fromUtf16(COPYRIGHT_LINE);
  context.MakerShortName = QString::fromLatin1(MAKER_SHORT_NAME);
}
