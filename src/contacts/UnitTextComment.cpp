/*
 * Builds the dialog once in the constructor, refreshes captions, place and focus on each show, and
 * ends every button and key path in done() with a result code, leaving the typed text in
 * EditTextComment.
 */
#include "contacts/UnitTextComment.h"

#include "core/UnitLanguage.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace {
constexpr int kWidth = 326;
constexpr int kHeight = 140;
constexpr int kMaxComment = 50;
} // namespace

TFormTextComment::TFormTextComment(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("FormTextComment");
    setModal(true);
    ui::StyleClient(this, skin::kPanelBack);
    resize(kWidth, kHeight);
    Frame = std::make_unique<ui::TSkinFrame>(ui::MakeSkinFrame(this));
    LabelTitle = Frame->LabelTitle;
    Frame->zwImageBtnClose->OnClick = [this] { done(2); };
    LabelComment = ui::MakeLabel(this, "LabelComment", QString(), QRect(16, 46, 294, 18));
    EditTextComment = ui::MakeEdit(this, "EditTextComment", kMaxComment, QRect(16, 66, 294, 22));
    // Laid out from the right edge: OK starts at 326 - 150 - 14 = 162 and ends at 237, Cancel
    // starts at 243, so 6 pixels part them.
    btnOK = ui::MakeToolbarButton(this, "btnOK", QRect(kWidth - 2 * 75 - 14, kHeight - 36, 75, 25));
    btnCancel = ui::MakeToolbarButton(this, "btnCancel", QRect(kWidth - 75 - 8, kHeight - 36, 75, 25));
    btnOK->OnClick = [this] { done(1); };
    btnCancel->OnClick = [this] { done(2); };
    Frame->Raise();
    ApplyLanguage();
}

// Defined here because the header only forward-declares TSkinFrame, and unique_ptr needs the
// complete type to delete it.
TFormTextComment::~TFormTextComment() = default;

void TFormTextComment::ApplyLanguage()
{
    LabelTitle->setText(GetText(QStringLiteral("rec_list_text_comment")));
    LabelComment->setText(GetText(QStringLiteral("rec_list_description")));
    btnOK->SetCaption(GetText(QStringLiteral("com_btn_ok")));
    btnCancel->SetCaption(GetText(QStringLiteral("com_btn_cancel")));
}

void TFormTextComment::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Picks up a language change made since construction.
    ApplyLanguage();
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
    EditTextComment->setFocus();
    // Typing then replaces any text already there.
    EditTextComment->selectAll();
}

void TFormTextComment::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        done(1);
        return;
    }
    // Handled before QDialog, whose own Escape calls reject() and would make exec() give 0 instead
    // of 2.
    if (e->key() == Qt::Key_Escape) {
        done(2);
        return;
    }
    QDialog::keyPressEvent(e);
}
