#include <QAccessible>
#include <QBuffer>
#include <QDialog>
#include <QTest>

#include <gtest/gtest.h>

#include "MessageBox.h"
#include "Skin.h"
#include "TestSupport.h"

namespace {

constexpr QRgb M = 0xFFFF00FF, B = 0xFF000000, W = 0xFFFFFFFF;

QImage Bitmap(int width, int height, const std::vector<QRgb>& pixels,
              QImage::Format format = QImage::Format_RGB888) {
  QImage image(width, height, QImage::Format_ARGB32);
  for (int i = 0; i < width * height; ++i) image.setPixel(i % width, i / width, pixels[i]);
  return image.convertToFormat(format);
}

// Regions hold the same pixels (however their rectangles are cut).
bool Same(const QRegion& a, const QRegion& b) {
  return a.xored(b).isEmpty();
}

QRegion Rects(const std::vector<QRect>& rects) {
  QRegion region;
  for (const QRect& r : rects) region += r;
  return region;
}

// A 24-bit BMP file of `image`, rows stored bottom-up (positive height) or top-down.
QByteArray BmpFile(const QImage& image, bool bottomUp) {
  const int w = image.width(), h = image.height(), stride = (w * 3 + 3) / 4 * 4;
  QByteArray data(54 + stride * h, '\0');
  auto put32 = [&](int at, int32_t v) { std::memcpy(data.data() + at, &v, 4); };
  data[0] = 'B';
  data[1] = 'M';
  put32(2, static_cast<int32_t>(data.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, bottomUp ? h : -h);
  data[26] = 1;
  data[28] = 24;
  for (int y = 0; y < h; ++y) {
    const int row = bottomUp ? h - 1 - y : y;
    for (int x = 0; x < w; ++x) {
      const QRgb p = image.pixel(x, y);
      char* at = data.data() + 54 + row * stride + x * 3;
      at[0] = static_cast<char>(qBlue(p));
      at[1] = static_cast<char>(qGreen(p));
      at[2] = static_cast<char>(qRed(p));
    }
  }
  return data;
}

TEST(BitmapRegion, OpaqueRunsRowByRow) {
  const struct {
    int width, height;
    std::vector<QRgb> pixels;
    std::vector<QRect> shape;
  } cases[] = {
      {3, 1, {M, B, B}, {{1, 0, 2, 1}}},  // the row's last pixel belongs to the run
      {4, 1, {B, W, B, B}, {{0, 0, 4, 1}}},
      {5, 1, {B, M, B, B, M}, {{0, 0, 1, 1}, {2, 0, 2, 1}}},
      {3, 1, {M, M, M}, {}},
      {2, 2, {B, M, M, B}, {{0, 0, 1, 1}, {1, 1, 1, 1}}},
      {3, 1, {M, qRgb(254, 0, 255), qRgb(255, 1, 255)}, {{1, 0, 2, 1}}},  // one unit off
  };
  for (const auto& c : cases) {
    const QImage image = Bitmap(c.width, c.height, c.pixels);
    EXPECT_TRUE(Same(BitmapRegion(image, clFuchsia), Rects(c.shape)));
    // A 32-bit picture is shaped from its 24-bit form.
    EXPECT_TRUE(Same(BitmapRegion(image.convertToFormat(QImage::Format_ARGB32), clFuchsia),
                     Rects(c.shape)));
  }
  // A system colour matches no pixel.
  EXPECT_TRUE(Same(BitmapRegion(Bitmap(3, 1, {M, M, M}), clBtnFace), QRegion(0, 0, 3, 1)));
}

TEST(BitmapRegion, BottomUpAndTopDownFilesGiveOneShape) {
  const QImage image = Bitmap(3, 2, {M, B, B, B, M, M});
  QImage bottomUp, topDown;
  ASSERT_TRUE(bottomUp.loadFromData(BmpFile(image, true), "BMP"));
  ASSERT_TRUE(topDown.loadFromData(BmpFile(image, false), "BMP"));
  const QRegion expected = Rects({{1, 0, 2, 1}, {0, 1, 1, 1}});
  EXPECT_TRUE(Same(BitmapRegion(bottomUp, clFuchsia), expected));
  EXPECT_TRUE(Same(BitmapRegion(topDown, clFuchsia), expected));
}

TEST(SkinForm, ShapesAndSizesItsForm) {
  QWidget form;
  TssSkinForm skin(&form);
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
  int changes = 0;
  skin.OnRegionChanged = [&](QWidget*) { ++changes; };
  QImage glyph = Bitmap(4, 3, {M, B, B, M, B, B, B, B, M, B, B, M});
  skin.SetPicture(glyph);
  EXPECT_EQ(form.size(), QSize(4, 3));
  EXPECT_EQ(skin.geometry(), QRect(0, 0, 4, 3));
  EXPECT_TRUE(Same(form.mask(), BitmapRegion(glyph, clFuchsia)));
  skin.SetColor(clBtnFace);
  EXPECT_TRUE(Same(form.mask(), QRegion(0, 0, 4, 3)));
  EXPECT_EQ(changes, 2);

  // Every scaling starts from the glyph as last scaled.
  skin.ChangeScale(2, 1);
  EXPECT_EQ(skin.Glyph().size(), QSize(8, 6));
  EXPECT_EQ(form.size(), QSize(8, 6));
  skin.ChangeScale(3, 2);
  EXPECT_EQ(skin.Glyph().size(), QSize(12, 9));
  // A glyph set later is scaled by the last factor.
  skin.SetPicture(Bitmap(2, 2, {B, B, B, B}));
  EXPECT_EQ(skin.Glyph().size(), QSize(3, 3));
}

TEST(SkinForm, WithoutAGlyphDrawsAFrameAndLeavesTheFormUnshaped) {
  QWidget form;
  TssSkinForm skin(&form);
  EXPECT_TRUE(form.mask().isEmpty());
  const QImage shot = skin.grab().toImage();
  EXPECT_EQ(shot.pixel(0, 0), B);
  EXPECT_EQ(shot.pixel(199, 99), B);
  EXPECT_NE(shot.pixel(100, 50), B);
}

// A skin of `strips` strips of 10 x 8, strip k in colour k.
const QRgb kStripColours[4] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
QImage StripSkin(int strips) {
  QImage skin(10 * strips, 8, QImage::Format_RGB888);
  for (int k = 0; k < strips; ++k)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 10; ++x) skin.setPixel(10 * k + x, y, kStripColours[k]);
  return skin;
}

int ShownStrip(TssSkinButton& button) {
  const QRgb shown = button.grab().toImage().pixel(5, 4);
  for (int k = 0; k < 4; ++k)
    if (shown == kStripColours[k]) return k;
  return -1;
}

TEST(SkinButton, StripForEachStateAndStripCount) {
  // Strip shown for disabled, pressed, hover, normal; -1: the normal strip faded (below).
  const int table[4][4] = {{-1, 0, 0, 0}, {-1, 0, 1, 0}, {-1, 2, 1, 0}, {3, 2, 1, 0}};
  for (int n = 1; n <= 4; ++n) {
    TssSkinButton button;
    button.SetDivNum(n);
    button.SetSkin(StripSkin(n));
    EXPECT_EQ(button.size(), QSize(10, 8));
    EXPECT_EQ(ShownStrip(button), table[n - 1][3]) << n;
    button.MouseEntered();
    EXPECT_EQ(ShownStrip(button), table[n - 1][2]) << n;
    button.MouseDownAt(Qt::LeftButton, 5, 4);
    EXPECT_EQ(ShownStrip(button), table[n - 1][1]) << n;
    button.setEnabled(false);
    EXPECT_EQ(ShownStrip(button), table[n - 1][0]) << n;
  }
  TssSkinButton button;
  for (const int ignored : {0, 5, -1}) {
    button.SetDivNum(ignored);
    EXPECT_EQ(button.DivNum(), 3);
  }
}

// The button painted at the device pixel ratio `dpr`, as a screen of that ratio shows it.
QImage Painted(QWidget& button, int dpr) {
  QImage image(button.size() * dpr, QImage::Format_RGB32);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::black);
  button.render(&image);
  return image;
}

double Mean(const QImage& image, int (QColor::*channel)() const) {
  double sum = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) sum += (image.pixelColor(x, y).*channel)();
  return sum / (image.width() * image.height());
}

// A disabled button without a strip of its own shows its normal strip faded: lighter and
// less saturated, and as crisp as the enabled one at device pixel ratios 1 and 2 (every
// pixel of the skin a solid block, no blur between neighbours).
TEST(SkinButton, ADisabledButtonLooksFadedAndStaysCrisp) {
  QImage skin(30, 8, QImage::Format_RGB888);  // three strips, the normal one a checkerboard
  skin.fill(Qt::white);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) skin.setPixel(x, y, (x + y) % 2 ? 0xFFC01818 : 0xFF1830A0);
  skin.setPixel(0, 0, M);  // a cut corner stays transparent
  QWidget parent;
  TssSkinButton button(&parent);
  button.SetSkin(skin);
  button.SetMask(true);
  for (const int dpr : {1, 2}) {
    button.setEnabled(true);
    const QImage enabled = Painted(button, dpr);
    button.setEnabled(false);
    const QImage disabled = Painted(button, dpr);
    ASSERT_EQ(disabled.size(), QSize(10, 8) * dpr);
    EXPECT_NE(enabled, disabled) << dpr;
    EXPECT_GT(Mean(disabled, &QColor::lightness), Mean(enabled, &QColor::lightness) + 20) << dpr;
    EXPECT_LT(Mean(disabled, &QColor::hslSaturation), Mean(enabled, &QColor::hslSaturation) / 4)
        << dpr;
    // The checkerboard survives: neighbours differ as they did, each pixel a dpr x dpr block.
    EXPECT_NE(disabled.pixel(dpr * 2, dpr * 3), disabled.pixel(dpr * 3, dpr * 3)) << dpr;
    for (int y = 0; y < disabled.height(); ++y)
      for (int x = 0; x < disabled.width(); ++x)
        ASSERT_EQ(disabled.pixel(x, y), disabled.pixel(x / dpr * dpr, y / dpr * dpr))
            << dpr << " at " << x << "," << y;
  }
}

// Every window puts its buttons where the artwork generator cut their skins from the
// background: each skin holds its three strips at exactly the size of its place, and a button
// made at a place stands there at that size.
TEST(SkinButton, EverySkinFitsItsPlace) {
  QWidget window;
  for (const ButtonPlace& place : kButtonPlaces) {
    const QImage skin(QStringLiteral(":/forms/%1.bmp").arg(QLatin1String(place.skin)));
    ASSERT_FALSE(skin.isNull()) << place.skin;
    EXPECT_EQ(skin.size(), QSize(3 * place.w, place.h)) << place.skin;
    const TssSkinButton* button = NewSkinButton(&window, place, {});
    EXPECT_EQ(button->geometry(), QRect(place.x, place.y, place.w, place.h)) << place.skin;
  }
}

TEST(SkinButton, WithoutASkinItKeepsAPlaceholderSize) {
  TssSkinButton button;
  button.SetName("btnNoSkin");
  button.grab();
  EXPECT_EQ(button.size(), QSize(50, 30));
  button.SetSkin(QImage());  // an empty picture: a black frame
  EXPECT_EQ(button.grab().toImage().pixel(0, 0), B);
}

TEST(SkinButton, ClicksOnlyOnALeftReleaseOverIt) {
  TssSkinButton button;
  button.SetSkin(StripSkin(3));
  int clicks = 0;
  button.OnClick = [&](QWidget*) { ++clicks; };

  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 4));
  EXPECT_EQ(clicks, 1);
  button.MouseDownAt(Qt::LeftButton, 5, 4);
  button.MouseMoveAt(Qt::LeftButton, 11, 4);  // dragged off
  EXPECT_FALSE(button.MouseIsDown());
  button.MouseUpAt(Qt::LeftButton, 5, 4);
  EXPECT_EQ(clicks, 1);
  button.MouseDownAt(Qt::LeftButton, 5, 4);
  button.MouseMoveAt(Qt::LeftButton, 10, 8);  // the right and bottom edges are inside
  button.MouseUpAt(Qt::LeftButton, 10, 8);
  EXPECT_EQ(clicks, 2);
  button.MouseDownAt(Qt::RightButton, 5, 4);
  button.MouseUpAt(Qt::RightButton, 5, 4);
  button.Click();  // from code: nothing
  EXPECT_EQ(clicks, 2);
  button.setEnabled(false);
  button.MouseDownAt(Qt::LeftButton, 5, 4);
  button.MouseUpAt(Qt::LeftButton, 5, 4);
  EXPECT_EQ(clicks, 2);
}

TEST(SkinButton, ModalResultAndAction) {
  QDialog dialog;
  TssSkinButton close(&dialog), keep(&dialog), act(&dialog);
  for (TssSkinButton* b : {&close, &keep, &act}) b->SetSkin(StripSkin(3));
  close.SetModalResult(2);
  int seen = -1;
  keep.OnClick = [&](QWidget*) { seen = dialog.result(); };
  QAction action;
  int triggered = 0;
  QObject::connect(&action, &QAction::triggered, [&] { ++triggered; });
  act.SetAction(&action);

  dialog.open();
  dialog.setResult(5);
  QTest::mouseClick(&keep, Qt::LeftButton, {}, QPoint(5, 4));
  EXPECT_EQ(seen, 0);  // reset before the handler runs
  EXPECT_TRUE(dialog.isVisible());
  QTest::mouseClick(&act, Qt::LeftButton, {}, QPoint(5, 4));
  EXPECT_EQ(triggered, 1);
  action.setEnabled(false);
  EXPECT_FALSE(act.isEnabled());
  QTest::mouseClick(&close, Qt::LeftButton, {}, QPoint(5, 4));
  EXPECT_EQ(dialog.result(), 2);
  EXPECT_FALSE(dialog.isVisible());
}

TEST(SkinButton, ScalesAndMasksFromTheSkinAsSet) {
  TssSkinButton button;
  QImage skin(66, 17, QImage::Format_RGB888);
  skin.fill(Qt::black);
  skin.setPixel(0, 0, M);  // a cut corner in the normal strip
  button.SetSkin(skin);
  button.SetMask(true);
  EXPECT_TRUE(Same(button.mask(), QRegion(0, 0, 22, 17) - QRegion(0, 0, 1, 1)));
  for (int i = 0; i < 2; ++i) {  // the last factor alone counts
    button.ChangeScale(120, 96);
    EXPECT_EQ(button.ScaledSkin()->size(), QSize(84, 21));
    EXPECT_EQ(button.size(), QSize(28, 21));
  }
  button.SetMask(false);
  EXPECT_TRUE(button.mask().isEmpty());
}

TEST(LinkButton, MirrorsHoverAndRefusesACycle) {
  TssLinkButton a, b;
  a.SetLinkButton(&b);
  a.MouseEntered();
  EXPECT_TRUE(b.MouseOn());
  a.MouseLeft();
  EXPECT_FALSE(b.MouseOn());

  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  SetMessageBoxHook([&](QWidget*, QMessageBox::Icon i, const QString&, const QString& t,
                        QMessageBox::StandardButtons) {
    icon = i;
    text = t;
    return QMessageBox::Ok;
  });
  b.SetLinkButton(&a);
  SetMessageBoxHook(nullptr);
  EXPECT_EQ(text, QString::fromUtf8("ButtonToLink 属性不能循环指定！ "));
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(b.ButtonToLink(), nullptr);
}

// A bar on a parent, with a fill (and a thumb) from files the test writes.
struct Bar {
  TempDir dir;
  QWidget parent;
  TSkinProcess bar{&parent};
  QString Write(const QString& name, const QImage& image) {
    const QString path = QString::fromStdString((dir.Path() / name.toStdString()).string());
    image.save(path, "BMP");
    return path;
  }
  Bar(QRect geometry) {
    bar.setGeometry(geometry);
    QImage fill(16, 10, QImage::Format_RGB888);
    fill.fill(Qt::blue);
    bar.SetImage2(Write("progress.bmp", fill));
  }
};

TEST(SkinProcess, FillWidthsOfTheConversionBar) {
  Bar b({23, 82, 411, 22});
  b.bar.SetBaseLine(22 / 2 + 1);
  b.bar.SetExtRange(0, 411);
  EXPECT_EQ(b.bar.Image2()->geometry(), QRect(23, 82 + 12 - 5, 0, 10));
  const int widths[][2] = {{0, 0}, {1, 4}, {50, 205}, {99, 406}, {100, 411}};
  for (const auto& w : widths) {
    b.bar.Setprocess(w[0]);
    EXPECT_EQ(b.bar.Image2()->width(), w[1]) << w[0];
    EXPECT_EQ(b.bar.Image2()->x(), 23);
    EXPECT_EQ(b.bar.Getprocess(), 0);  // no thumb
  }
  EXPECT_THROW(b.bar.SetImage2(b.Write("x", QImage()) + ".missing"), std::runtime_error);
}

TEST(SkinProcess, BaseLineIsScaledRangeIsNot) {
  Bar b({0, 0, 411, 22});
  b.bar.ChangeScale(120, 96);
  b.bar.SetBaseLine(12);
  EXPECT_EQ(b.bar.Image2()->y(), 15 - 5);
  b.bar.SetExtRange(0, 411);
  b.bar.Setprocess(100);
  EXPECT_EQ(b.bar.Image2()->width(), 411);
}

TEST(SkinProcess, ThumbFollowsTheValueTheMouseAndItsLimits) {
  Bar b({50, 0, 440, 22});
  QImage thumb(30, 10, QImage::Format_RGB888);
  thumb.fill(Qt::gray);
  b.bar.SetImage3(b.Write("thumb.bmp", thumb));
  b.bar.SetExtRange(20, 400);
  TssSkinButton& t = *b.bar.Image3();
  EXPECT_EQ(t.x() + 5, 70);  // centred on the range's start
  b.bar.Setprocess(50);
  EXPECT_EQ(t.x() + 5, 270);
  EXPECT_EQ(b.bar.Image2()->width(), 200);
  EXPECT_EQ(b.bar.Getprocess(), 50);

  std::vector<int> changes;
  b.bar.OnProcessChange = [&](int v) { changes.push_back(v); };
  QTest::mouseClick(&b.bar, Qt::LeftButton, {}, QPoint(10, 5));  // left of the range
  EXPECT_EQ(t.x() + 5, 70);
  EXPECT_EQ(changes, std::vector<int>{0});

  changes.clear();
  b.bar.Image3OnMouseDown(&t, Qt::LeftButton, 5, 5);
  b.bar.Image3OnMouseMove(&t, Qt::LeftButton, 105, 5);
  b.bar.Image3OnMouseMove(&t, Qt::LeftButton, 105, 5);
  EXPECT_EQ(t.x() + 5, 270);
  EXPECT_EQ(b.bar.Image2()->width(), 200);  // the fill ends under the thumb
  EXPECT_TRUE(changes.empty());
  b.bar.Image3OnMouseUp(&t, Qt::LeftButton, 5, 5);
  EXPECT_EQ(changes, std::vector<int>{50});
  b.bar.SetMoveChangeNotify(true);
  b.bar.Image3OnMouseDown(&t, Qt::LeftButton, 5, 5);
  b.bar.Image3OnMouseMove(&t, Qt::LeftButton, 45, 5);
  EXPECT_EQ(changes, (std::vector<int>{50, 60}));
  b.bar.Image3OnMouseUp(&t, Qt::LeftButton, 5, 5);

  // A fixed fill from 150 to 350: the thumb stays on it, or on the range in free mode.
  b.bar.SetImage2Range(100, 200);
  for (const bool free : {false, true}) {
    b.bar.SetFreeMode(free);
    b.bar.Image3OnMouseDown(&t, Qt::LeftButton, 5, 5);
    b.bar.Image3OnMouseMove(&t, Qt::LeftButton, 1000, 5);
    EXPECT_EQ(t.x() + 5, free ? 470 : 350);
    b.bar.Image3OnMouseMove(&t, Qt::LeftButton, -1000, 5);
    EXPECT_EQ(t.x() + 5, free ? 70 : 150);
    b.bar.Image3OnMouseUp(&t, Qt::LeftButton, 5, 5);
    EXPECT_EQ(b.bar.Image2()->width(), 200);
  }
}

// What a screen reader gets: a button with its caption, a press action that clicks as Space
// does, and its disabled, focusable and focused states; a link button is one too.
TEST(SkinAccessibility, ButtonsAreButtonsWithAPressAction) {
  QDialog window;
  TssSkinButton button(&window);
  TssLinkButton link(&window);
  TssSkinButton closer(&window);
  for (TssSkinButton* b : {&button, static_cast<TssSkinButton*>(&link), &closer})
    b->SetSkin(StripSkin(3));
  link.move(20, 0);
  closer.move(40, 0);
  button.setAccessibleName("Convert");
  closer.SetModalResult(2);
  int clicks = 0;
  button.OnClick = [&](QWidget*) { ++clicks; };
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&button);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Button);
  EXPECT_EQ(a->text(QAccessible::Name), "Convert");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&link)->role(), QAccessible::Button);
  QAccessibleActionInterface* actions = a->actionInterface();
  ASSERT_NE(actions, nullptr);
  const QString press = QAccessibleActionInterface::pressAction();
  EXPECT_TRUE(actions->actionNames().contains(press));
  EXPECT_TRUE(a->state().focusable);
  link.setFocus();
  EXPECT_FALSE(a->state().focused);
  EXPECT_FALSE(a->state().disabled);
  button.setFocus();
  EXPECT_TRUE(a->state().focused);

  actions->doAction(press);
  EXPECT_TRUE(QTest::qWaitFor([&] { return clicks == 1; }, 5000));
  QTest::qWait(200);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(button.MouseIsDown());

  button.setEnabled(false);
  EXPECT_TRUE(a->state().disabled);
  EXPECT_FALSE(actions->actionNames().contains(press));
  actions->doAction(press);
  QTest::qWait(200);
  EXPECT_EQ(clicks, 1);

  // Pressed like a click, a button with a modal result closes its dialog.
  QAccessible::queryAccessibleInterface(&closer)->actionInterface()->doAction(press);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 5000));
  EXPECT_EQ(window.result(), 2);
}

// A frameless skinned window is announced as a window, as a framed one is; a dialog keeps
// its own role, and an unskinned widget is left to Qt.
TEST(SkinAccessibility, ASkinnedWindowIsAWindow) {
  QWidget window;
  new TssSkinForm(&window);
  QDialog dialog;
  new TssSkinForm(&dialog);
  QWidget plain;
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&window)->role(), QAccessible::Window);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&dialog)->role(), QAccessible::Dialog);
  EXPECT_NE(QAccessible::queryAccessibleInterface(&plain)->role(), QAccessible::Window);
}

TEST(SkinAccessibility, TheProgressBarTellsItsValue) {
  Bar b({23, 82, 411, 22});
  b.bar.setAccessibleName("Progress");
  b.bar.SetBaseLine(12);
  b.bar.SetExtRange(0, 411);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&b.bar);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::ProgressBar);
  EXPECT_EQ(a->text(QAccessible::Name), "Progress");
  QAccessibleValueInterface* value = a->valueInterface();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->minimumValue().toInt(), 0);
  EXPECT_EQ(value->maximumValue().toInt(), 100);
  EXPECT_EQ(value->currentValue().toInt(), 0);
  for (const int percent : {1, 42, 100}) {
    b.bar.Setprocess(percent);
    EXPECT_EQ(value->currentValue().toInt(), percent);
  }
  EXPECT_EQ(a->text(QAccessible::Value), "100%");
  value->setCurrentValue(10);  // a progress bar only shows
  EXPECT_EQ(value->currentValue().toInt(), 100);

  // With a thumb it is a slider, and setting its value moves the thumb as a click would.
  Bar s({50, 0, 440, 22});
  QImage thumb(30, 10, QImage::Format_RGB888);
  thumb.fill(Qt::gray);
  s.bar.SetImage3(s.Write("thumb.bmp", thumb));
  s.bar.SetExtRange(20, 400);
  std::vector<int> changes;
  s.bar.OnProcessChange = [&](int v) { changes.push_back(v); };
  QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(&s.bar);
  EXPECT_EQ(slider->role(), QAccessible::Slider);
  slider->valueInterface()->setCurrentValue(50);
  EXPECT_EQ(s.bar.Image3()->x() + 5, 270);
  EXPECT_EQ(slider->valueInterface()->currentValue().toInt(), 50);
  EXPECT_EQ(changes, std::vector<int>{50});
}

}  // namespace
