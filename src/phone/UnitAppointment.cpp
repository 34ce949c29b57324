/*
 * Edits the subject, start and end of one calendar appointment and writes them to its folder.
 * OpenNew and OpenExisting fill the fields and remember which item is meant, then share Open to
 * show the window; btnOKClick uses what they remembered to choose between creating and updating.
 * Only the folder's collection string is kept, and the folder is looked up again at the time of
 * writing. CreateFormAppointment hands out one window that is reused, so each opening must set all
 * of this state.
 */
#include "phone/UnitAppointment.h"

#include "contacts/UnitOutlookClass.h"
#include "core/Udebug.h"
#include "core/UnitLanguage.h"
#include "phone/UnitDialbeamMain.h"
#include "ui/SkinPalette.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>

TFormAppointment* FormAppointment = nullptr;

namespace {
constexpr int kWidth = 330;
constexpr int kHeight = 176;
constexpr int kMaxSubject = 255;
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm");
} // namespace

TFormAppointment::TFormAppointment(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("FormAppointment");
    ui::StyleClient(this, skin::kPanelBack);
    resize(kWidth, kHeight);
    Frame = std::make_unique<ui::TSkinFrame>(ui::MakeSkinFrame(this));
    LabelTitle = Frame->LabelTitle;
    Frame->zwImageBtnClose->OnClick = [this] { close(); };
    LabelSubject = ui::MakeLabel(this, "LabelSubject", QString(), QRect(16, 44, 70, 20));
    LabelStart = ui::MakeLabel(this, "LabelStart", QString(), QRect(16, 72, 70, 20));
    LabelEnd = ui::MakeLabel(this, "LabelEnd", QString(), QRect(16, 100, 70, 20));
    EditSubject = ui::MakeEdit(this, "EditSubject", kMaxSubject, QRect(90, 43, 224, 22));
    EditStart = ui::Make<QDateTimeEdit>(this, "EditStart", QRect(90, 71, 150, 22));
    EditEnd = ui::Make<QDateTimeEdit>(this, "EditEnd", QRect(90, 99, 150, 22));
    for (QDateTimeEdit* e : {EditStart, EditEnd}) {
        e->setDisplayFormat(kTimeFormat);
        e->setCalendarPopup(true);
    }
    btnOK = ui::MakeToolbarButton(this, "btnOK", QRect(kWidth - 2 * 80 - 16, kHeight - 38, 80, 27));
    btnCancel = ui::MakeToolbarButton(this, "btnCancel", QRect(kWidth - 80 - 10, kHeight - 38, 80, 27));
    btnOK->OnClick = [this] { btnOKClick(); };
    btnCancel->OnClick = [this] { close(); };
    Frame->Raise();
    ApplyLanguage();
}

TFormAppointment::~TFormAppointment()
{
    if (FormAppointment == this)
        FormAppointment = nullptr;
}

void TFormAppointment::ApplyLanguage()
{
    LabelTitle->setText(GetText(QStringLiteral("sch_appointment")));
    LabelSubject->setText(GetText(QStringLiteral("sch_appointment_subject")));
    LabelStart->setText(GetText(QStringLiteral("sch_appointment_start")));
    LabelEnd->setText(GetText(QStringLiteral("sch_appointment_end")));
    btnOK->SetCaption(GetText(QStringLiteral("com_btn_ok")));
    btnCancel->SetCaption(GetText(QStringLiteral("com_btn_cancel")));
}

void TFormAppointment::OpenNew(const QString& collection, const QDateTime& start, const QDateTime& end)
{
    m_collection = collection;
    // The empty entry id is what makes btnOKClick create an item. Both ids are reset because the
    // reused window may still hold those of the appointment opened before.
    m_entryId.clear();
    m_recurrenceId = QDateTime();
    EditSubject->clear();
    EditStart->setDateTime(start);
    EditEnd->setDateTime(end);
    Open();
}

void TFormAppointment::OpenExisting(const QString& collection, const vplat::PimAppointment& appointment)
{
    m_collection = collection;
    // Both ids go back to the store on update: the entry id names the item, the recurrence id the
    // occurrence in a series.
    m_entryId = appointment.entryId;
    m_recurrenceId = appointment.recurrenceId;
    EditSubject->setText(appointment.subject);
    EditStart->setDateTime(appointment.start);
    EditEnd->setDateTime(appointment.end);
    Open();
}

void TFormAppointment::Open()
{
    // Repeated at each opening so that a reused window shows its captions in the current language.
    ApplyLanguage();
    ui::CentreOnMainWindow(this);
    show();
    raise();
    EditSubject->setFocus();
}

bool TFormAppointment::btnOKClick()
{
    const QDateTime start = EditStart->dateTime();
    const QDateTime end = EditEnd->dateTime();
    // An end equal to the start passes; 10:00 to 09:59 is refused. The focus on the end field is
    // the only sign the user gets, as no message is shown.
    if (end < start) {
        EditEnd->setFocus();
        return false;
    }
    // The folder must still be one of the calendar stores' collections.
    const std::optional<vplat::PimFolder> folder = FindOutlookFolder(m_collection);
    vplat::PimCollection calendar(folder ? *folder : vplat::PimFolder());
    // Preset for the case that the calendar is not usable: neither write call runs then, and this
    // text goes to the trace.
    QString error = QStringLiteral("no such calendar");
    // The new item's id is not kept: the window closes after a successful write, and the next
    // opening sets m_entryId afresh.
    QString entryId;
    const bool usable = calendar.ItemType() == vplat::PimItemType::Appointment && calendar.IsValid();
    // The && stops before either write when the folder was not found, does not hold appointments
    // or is not valid.
    const bool ok = usable
        && (m_entryId.isEmpty()
                ? calendar.CreateAppointment(EditSubject->text(), start, end, &entryId, &error)
                : calendar.UpdateAppointment(m_entryId, m_recurrenceId, EditSubject->text(), start, end,
                                             &error));
    // The window stays open with the user's entries, so OK can be tried again. The cause goes to
    // the trace, while the user sees a general message.
    if (!ok) {
        AddTrace("Appointment: " + m_collection + " cannot be written: " + error);
        ShowMsg(GetText(QStringLiteral("error_outlook_schedule_null")), QString(), 2);
        return false;
    }
    close();
    return true;
}

TFormAppointment* CreateFormAppointment()
{
    // Made on first use as a child of the main window, which deletes it along with itself. The
    // destructor then clears the pointer, so a later call makes a new window instead of returning
    // a deleted one.
    if (!FormAppointment)
        FormAppointment = new TFormAppointment(FormDialbeamMain);
    return FormAppointment;
}
