// What the option windows of the telephone share: a borderless window of a
// fixed size in the skin (title bar with its label and close button, thin
// edges, the title-bar drag), the small-dialog ground, a caption routine
// registered under the form's class name (ApplyLanguage runs it at start
// and at every change of language), the window's keys (Esc and Enter: no
// control of these windows takes them, so each reaches the window whichever
// control has the focus), and the keyboard stand-ins of its skinned buttons.
//
// A QDialog, so the one modal editor among them runs with exec(); the
// others are shown without being modal. UI thread.
#pragma once
#include <QDialog>
#include <QSize>
#include <functional>

#include "ui/LaterBuild.h"
#include "ui/WidgetFactory.h"

class QKeyEvent;
class QPushButton;
class TzwToolbarBtn;

class TOptionForm : public QDialog {
    Q_OBJECT
public:
    // name: the form variable's name (the objectName); formClass: the class
    // name the caption routine is registered under.
    TOptionForm(const char* name, const char* formClass, QSize size, bool stayOnTop = false);
    ~TOptionForm() override;

    QLabel* ImageMain_top_center = nullptr;
    QLabel* LabelTitle = nullptr;
    TzwImageBtn* zwImageBtnClose = nullptr;
    TTitleBarDrag* TitleDrag = nullptr;

    // The window's captions and hints in the current language.
    virtual void ApplyLanguage() = 0;
    // The controls of a window that builds them later (FinishFormLater):
    // built now unless they are already.
    void EnsureBuilt() { m_build.Run(); }
    // False only while a window made at start waits to build its controls.
    bool ControlsBuilt() const { return !m_later || m_build.Built(); }

    // A skinned button's keyboard stand-in at (x, y) of cover's parent: a
    // press on the skinned button gives it the focus, the stand-in's click
    // runs click, and while it has the focus the skinned button shows its
    // hover look.
    QPushButton* AddFocusStandIn(TzwToolbarBtn* skinned, QWidget* parent, const char* name, int x, int y,
                                 std::function<void()> click);

    // A modal OK/Cancel question in the program's message box, titled
    // "com_confirm", with the question icon: true for OK.
    static bool AskOkCancel(const QString& text);

protected:
    // Call at the end of the subclass's constructor: the frame above the
    // controls and the captions once.
    void FinishForm();
    // Instead of building the controls and FinishForm in the constructor:
    // build and then FinishForm run now, or later when the start-up makes
    // the window (ui/LaterBuild.h). The frame is made at once either way.
    void FinishFormLater(std::function<void()> build);
    // A key no control took: true when the window used it. Unless
    // overridden, Esc runs OnEscape (none set: the window closes) and Enter
    // runs OnEnter when one is set; a window that leaves Esc alone keeps it
    // from the dialog machinery too.
    virtual bool FormKeyPress(QKeyEvent* e);
    std::function<void()> OnEscape;
    std::function<void()> OnEnter;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QString m_formClass;
    ui::TSkinFrame m_frame;
    bool m_later = false;
    ui::TLaterBuild m_build;
};
