// Shows the product's skinned windows with their artwork, to look at them as a user would:
// the main window's background with its buttons, the add-file dialog and the conversion
// dialog with its bar at 60 %. One button of each window is shown under the mouse and one
// held down.
//
//   skin_demo <data folder>     (the folder holding Skins/progress.bmp)
#include <QApplication>
#include <QDialog>

#include "Skin.h"

namespace {

QImage Art(const char* name) {
  return QImage(QStringLiteral(":/forms/%1.bmp").arg(name));
}

QDialog* Window(const char* background, int x, int y) {
  auto* form = new QDialog;
  auto* skin = new TssSkinForm(form);
  skin->SetPicture(Art(background));
  form->move(x, y);
  return form;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString data = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();

  QDialog* main = Window("main_bg", 0, 0);
  NewSkinButton(main, PlaceOf("main_btn_min"), {});
  NewSkinButton(main, PlaceOf("main_btn_close"), {});
  for (const ButtonPlace& place :
       {PlaceOf("main_btn_addfile"), PlaceOf("main_btn_addfolder"), PlaceOf("main_btn_selectall"),
        PlaceOf("main_btn_delete"), PlaceOf("main_btn_clearall")})
    NewSkinButton(main, place, {});
  NewSkinButton(main, PlaceOf("main_btn_convert"), {})->MouseEntered();
  NewSkinButton(main, PlaceOf("main_btn_browse"), {})->MouseDownAt(Qt::LeftButton, 1, 1);
  NewSkinButton(main, PlaceOf("main_btn_open"), {});
  main->show();

  QDialog* add = Window("addfile_bg", 860, 0);
  NewSkinButton(add, PlaceOf("addfile_btn_close"), {});
  NewSkinButton(add, PlaceOf("addfile_btn_ok"), {})->MouseEntered();
  NewSkinButton(add, PlaceOf("addfile_btn_cancel"), {});
  add->show();

  QDialog* convert = Window("convert_bg", 860, 260);
  NewSkinButton(convert, PlaceOf("convert_btn_close"), {})->MouseEntered();
  NewSkinButton(convert, PlaceOf("convert_btn_stop"), {})->MouseDownAt(Qt::LeftButton, 1, 1);
  auto* bar = new TSkinProcess(convert);
  bar->setGeometry(23, 82, 411, 22);
  bar->SetImage2(data + QStringLiteral("/Skins/progress.bmp"));
  bar->SetBaseLine(bar->height() / 2 + 1);
  bar->SetExtRange(0, bar->width());
  bar->Setprocess(60);
  convert->show();
  return app.exec();
}
