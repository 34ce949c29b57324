// The appointment window: subject, start and end of one appointment of a
// calendar folder, a new one or one of the day pop-up (an occurrence of a
// series changes alone). OK writes the item (a new ".ics" file, or the
// item rewritten with its other properties kept) and closes the window; an
// end before the start is refused. Not modal; one window at a time.
#pragma once
#include "platform/PimStore.h"

#include <QDialog>
#include <memory>

class QDateTimeEdit;
class QLabel;
class QLineEdit;
class TzwToolbarBtn;
namespace ui {
struct TSkinFrame;
}

class TFormAppointment : public QDialog {
    Q_OBJECT
public:
    explicit TFormAppointment(QWidget* parent = nullptr);
    ~TFormAppointment() override;

    // A new appointment in collection.
    void OpenNew(const QString& collection, const QDateTime& start, const QDateTime& end);
    // One that exists (its item in collection).
    void OpenExisting(const QString& collection, const vplat::PimAppointment& appointment);
    // Writes the item; false (the window stays) when it cannot.
    bool btnOKClick();

    std::unique_ptr<ui::TSkinFrame> Frame;
    QLabel* LabelTitle = nullptr;
    QLabel* LabelSubject = nullptr;
    QLabel* LabelStart = nullptr;
    QLabel* LabelEnd = nullptr;
    QLineEdit* EditSubject = nullptr;
    QDateTimeEdit* EditStart = nullptr;
    QDateTimeEdit* EditEnd = nullptr;
    TzwToolbarBtn* btnOK = nullptr;
    TzwToolbarBtn* btnCancel = nullptr;

    void ApplyLanguage();

private:
    void Open();
    QString m_collection;
    QString m_entryId; // empty for a new appointment
    QDateTime m_recurrenceId;
};

extern TFormAppointment* FormAppointment;
TFormAppointment* CreateFormAppointment();
