/*
 * Tests command-line parsing, web link building, folder setup and reading of config.xml and
 * config-ext.xml into a MuiContext. Installation creates a temporary launcher folder whose data
 * folder is sys/soft/T and runs SetupFolders on it, so that ReadConfiguration can then be called.
 * The Configuration fixture dlopens SAVE_OPTION_XML_SO before each test and closes it afterwards.
 * The last test skips that fixture and expects ReadConfiguration to throw.
 */
#include <dlfcn.h>

#include <QCoreApplication>
#include <fstream>

#include <gtest/gtest.h>

#include "Bcbie.h"
#include "MuiContext.h"
#include "TestSupport.h"

namespace {

const char kPurchase[] = "https://order.reseller.example/checkout/buy.php?ITEMS=30917-417";

TEST(CommandLine, Options) {
  using Args = std::vector<std::string>;
  // Per the table, each lowercase -f appends every argument after it to StartupFiles, options
  // included, while -s is still read even after -f. A repeated -s keeps the last value; uppercase
  // options, bare file names and a trailing option with no value are ignored.
  const struct {
    Args args;
    QString suite;
    QStringList files;
  } cases[] = {
      {{}, "", {}},
      {{"-f"}, "", {}},
      {{"a.pdf"}, "", {}},
      {{"-s", "http://suite.example/"}, "http://suite.example/", {}},
      {{"-f", "a.pdf", "b.pdf"}, "", {"a.pdf", "b.pdf"}},
      {{"-f", "a.pdf"}, "", {"a.pdf"}},
      {{"-S", "x"}, "", {}},
      {{"-F", "x"}, "", {}},
      {{"-f", "a.pdf", "-s", "x"}, "x", {"a.pdf", "-s", "x"}},
      {{"-f", "a.pdf", "-f", "b.pdf"}, "", {"a.pdf", "-f", "b.pdf", "b.pdf"}},
      {{"-s", "one", "-s", "two"}, "two", {}},
      {{"x.pdf", "-s"}, "", {}},  // the last argument is never an option
      {{"-f", "/tmp/r\xc3\xa9sum\xc3\xa9.pdf"}, "", {QString::fromUtf8("/tmp/résumé.pdf")}},
  };
  for (const auto& c : cases) {
    MuiContext context;
    ReadCommandLine(context, c.args);
    // Streaming the argument count only helps tell failing cases apart; several cases share a
    // count.
    EXPECT_EQ(context.SuiteLink, c.suite) << c.args.size();
    EXPECT_EQ(context.StartupFiles, c.files) << c.args.size();
  }
}

TEST(CommandLine, ProcessArgumentsAreThisProcesssOwn) {
  // GetArgvs holds the program name at index 0, which ProcessArguments leaves out, so it is erased
  // first.
  std::vector<std::string> argv = testing::internal::GetArgvs();  // as main received them
  argv.erase(argv.begin());
  EXPECT_EQ(ProcessArguments(), argv);
}

TEST(WebLinks, SuffixesAndAddresses) {
  const char* expected[] = {".com", ".jp", ".de", ".fr"};
  // Indices 0 to 3 pick the suffix, and a return of 1 signals success.
  for (int i = 0; i < 4; ++i) {
    CSTRWEBLINK links;
    ASSERT_EQ(MakeWebLinks(i, "maker", &links), 1);
    const QString home = QStringLiteral("http://www.maker") + expected[i];
    EXPECT_EQ(links.Home, home);
    EXPECT_EQ(links.Support, home + "/support.html");
    EXPECT_EQ(links.PurchaseBase, home + "/purchase/");
    EXPECT_EQ(links.Mail, QStringLiteral("support@maker") + expected[i]);
  }
  // Any index outside 0 to 3 falls back to the .com suffix.
  for (const int outside : {-1, 4, 1000}) {
    CSTRWEBLINK links;
    MakeWebLinks(outside, "maker", &links);
    EXPECT_EQ(links.Home, "http://www.maker.com") << outside;
  }
  // With no output structure the call returns 0.
  EXPECT_EQ(MakeWebLinks(0, "maker", nullptr), 0);
}

TEST(Folders, FromTheLaunchersFolderAndTitle) {
  MuiContext context;
  // The data folder is the launcher folder plus sys/soft/, the title and a slash.
  SetupFolders(context, "/opt/app/", "My Title", kPurchase);
  EXPECT_EQ(context.ExeFolder, "/opt/app/");
  EXPECT_EQ(context.DataFolder, "/opt/app/sys/soft/My Title/");
  EXPECT_EQ(context.Title, "My Title");
  EXPECT_EQ(context.StudioName, "Glimmerhof Studio");
  EXPECT_EQ(context.PurchaseLink, kPurchase);
  // The launcher's folder as the running program's: the application object knows it.
  int argc = 1;
  char name[] = "configuration_test";
  char* argv[] = {name, nullptr};
  // LauncherFolder is checked only once an application object exists, against the canonical folder
  // of the running executable with a trailing slash.
  QCoreApplication application(argc, argv);
  EXPECT_EQ(
      LauncherFolder(),
      QString::fromStdString(std::filesystem::canonical("/proc/self/exe").parent_path()) + "/");
}

// A launcher folder with its data folder, config.xml and (when given) config-ext.xml.
struct Installation {
  TempDir dir;
  MuiContext context;
  // An empty string skips writing that file, so tests can simulate a missing config.xml or
  // config-ext.xml.
  Installation(const std::string& config, const std::string& configExt) {
    const std::filesystem::path data = dir.Path() / "sys" / "soft" / "T";
    std::filesystem::create_directories(data);
    if (!config.empty()) std::ofstream(data / "config.xml") << config;
    if (!configExt.empty()) std::ofstream(dir.Path() / "config-ext.xml") << configExt;
    SetupFolders(context, QString::fromStdString(dir.Path().string()) + "/", "T", kPurchase);
  }
};

// The &amp; entity decodes to &, so the purchase code "&c=9" is appended to kPurchase, and
// conv.html gives the buy link .../purchase/purchase-conv.html.
const char kConfig[] =
    "<product><version>2.5.1</version><purchase_code>&amp;c=9</purchase_code>"
    "<purchase_officallink>conv.html</purchase_officallink></product>";

std::string Ext(int language, int webType) {
  return "<product><language>" + std::to_string(language) + "</language><webtype>" +
         std::to_string(webType) + "</webtype></product>";
}

class Configuration : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves every symbol at load time, so a broken library fails here with dlerror's
    // message instead of during the test.
    options = dlopen(SAVE_OPTION_XML_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(options, nullptr) << dlerror();
  }
  void TearDown() override { dlclose(options); }
  void* options = nullptr;
};

TEST_F(Configuration, WithoutConfigExtTheOfficialPageIsTheBuyLink) {
  Installation install(kConfig, "");
  ReadConfiguration(install.context);
  const MuiContext& c = install.context;
  EXPECT_EQ(c.Version, "2.5.1");
  EXPECT_EQ(c.PurchaseLink, QString(kPurchase) + "&c=9");
  EXPECT_EQ(c.HomeLink, "http://www.glimmerhof.com");
  EXPECT_EQ(c.SupportLink, "http://www.glimmerhof.com/support.html");
  EXPECT_EQ(c.BuyLink, "http://www.glimmerhof.com/purchase/purchase-conv.html");
  EXPECT_EQ(c.Copyright, QString::fromUtf16(COPYRIGHT_LINE));
  EXPECT_EQ(c.MakerShortName, "Glimmerhof");
  EXPECT_TRUE(c.Spare1.isEmpty() && c.Spare2.isEmpty() && c.Spare3.isEmpty());
}

TEST_F(Configuration, WebTypeAndLanguage) {
  const QString withCode = QString(kPurchase) + "&c=9";
  // Web types 0 and 1 use the coded purchase link as the buy link, 2 uses the official page, and 3
  // and -1 give an empty link. Language 7 is out of range and falls back to .com.
  const struct {
    int language, webType;
    QString home, buy;
  } cases[] = {
      {0, 0, "http://www.glimmerhof.com", withCode},
      {1, 1, "http://www.glimmerhof.jp", withCode},
      {2, 2, "http://www.glimmerhof.de", "http://www.glimmerhof.de/purchase/purchase-conv.html"},
      {3, 3, "http://www.glimmerhof.fr", ""},
      {7, -1, "http://www.glimmerhof.com", ""},
  };
  for (const auto& c : cases) {
    Installation install(kConfig, Ext(c.language, c.webType));
    ReadConfiguration(install.context);
    EXPECT_EQ(install.context.HomeLink, c.home) << c.language;
    EXPECT_EQ(install.context.BuyLink, c.buy) << c.webType;
  }
}

// None of these three configs is readable, and the ext file is broken too. The version stays
// empty, the purchase link keeps no code, and the buy link ends at "purchase-" with no official
// page.
TEST_F(Configuration, MissingOrBrokenFilesGiveEmptyValues) {
  for (const std::string config : {"", "<product><version>1.0", "not xml at all"}) {
    Installation install(config, "<product><language>2");  // a broken config-ext.xml too
    ReadConfiguration(install.context);
    EXPECT_EQ(install.context.Version, "");
    EXPECT_EQ(install.context.PurchaseLink, kPurchase);
    EXPECT_EQ(install.context.HomeLink, "http://www.glimmerhof.com");
    EXPECT_EQ(install.context.BuyLink, "http://www.glimmerhof.com/purchase/purchase-");
  }
}

TEST_F(Configuration, ExternalEntitiesAreNeverLoaded) {
  TempDir secret;
  const std::string path = (secret.Path() / "secret.txt").string();
  std::ofstream(path) << "9.9.9-secret";
  // The DOCTYPE declares an external entity pointing at the temporary file. The test passes only
  // if its text never reaches Version.
  const std::string config =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE product [<!ENTITY leak SYSTEM \"file://" + path +
      "\">]>\n<product><version>&leak;</version></product>";
  Installation install(config, "");
  ReadConfiguration(install.context);
  EXPECT_FALSE(install.context.Version.contains("secret")) << install.context.Version.toStdString();
}

// This test has no fixture, so the options library is never loaded, and ReadConfiguration must
// throw std::runtime_error.
TEST(ConfigurationWithoutOptions, StopsWithAnError) {
  Installation install(kConfig, "");
  EXPECT_THROW(ReadConfiguration(install.context), std::runtime_error);
}

}  // namespace
