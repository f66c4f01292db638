#include "SkinAccessible.h"

#include <QAccessibleWidget>
#include <QDialog>
#include <algorithm>

#include "SSButton.h"
#include "SSForm.h"
#include "TSkinProcess.h"

namespace {

class AccessibleSkinButton : public QAccessibleWidget {
 public:
  explicit AccessibleSkinButton(TssCustomButton* button)
      : QAccessibleWidget(button, QAccessible::Button) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.pressed = Button()->MouseIsDown();
    return state;
  }
  QStringList actionNames() const override {
    QStringList names;
    if (widget()->isEnabled()) names << pressAction();
    return names + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& name) override {
    if (name == pressAction())
      Button()->Press();
    else
      QAccessibleWidget::doAction(name);
  }
  QStringList keyBindingsForAction(const QString& name) const override {
    if (name == pressAction()) return {QStringLiteral("Space")};
    return QAccessibleWidget::keyBindingsForAction(name);
  }

 private:
  TssCustomButton* Button() const { return static_cast<TssCustomButton*>(widget()); }
};

class AccessibleSkinProcess : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit AccessibleSkinProcess(TSkinProcess* bar)
      : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

  QAccessible::Role role() const override {
    return Bar()->Image3() ? QAccessible::Slider : QAccessible::ProgressBar;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return QStringLiteral("%1%").arg(Bar()->Value());
    return QAccessibleWidget::text(t);
  }

  QVariant currentValue() const override { return Bar()->Value(); }
  // A progress bar only shows; a slider moves its thumb as a user's click would.
  void setCurrentValue(const QVariant& value) override {
    if (Bar()->Image3()) Bar()->MoveTo(std::clamp(value.toInt(), 0, 100));
  }
  QVariant maximumValue() const override { return 100; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

 private:
  TSkinProcess* Bar() const { return static_cast<TSkinProcess*>(widget()); }
};

// A frameless window skinned by a TssSkinForm is a window to a screen reader, as a framed one
// is; a plain top-level widget would be announced as a "filler". Dialogs keep Qt's own.
bool IsSkinnedMainWindow(QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  return widget && widget->isWindow() && !qobject_cast<QDialog*>(widget) &&
         widget->findChild<TssSkinForm*>(QString(), Qt::FindDirectChildrenOnly);
}

QAccessibleInterface* SkinFactory(const QString&, QObject* object) {
  if (auto* button = qobject_cast<TssCustomButton*>(object))
    return new AccessibleSkinButton(button);
  if (auto* bar = qobject_cast<TSkinProcess*>(object)) return new AccessibleSkinProcess(bar);
  if (IsSkinnedMainWindow(object))
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  return nullptr;
}

}  // namespace

void InstallSkinAccessibility() {
  // Qt stays loaded when the plug-in that holds this library is unloaded: the factory leaves
  // Qt's list with the library, or Qt would call into unmapped code the next time.
  static const struct Installed {
    Installed() { QAccessible::installFactory(&SkinFactory); }
    ~Installed() { QAccessible::removeFactory(&SkinFactory); }
  } installed;
}
