// The backup helper's small window. Its title, "Backup FTP Server", is what
// the voice-mail page has always watched for while a backup runs; it shows
// where the files go, who may send them and how many have come, and lets
// the user stop the backup (closing the window does the same).
#pragma once
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vmbackup {

constexpr const char* kWindowTitle = "Backup FTP Server";

class BackupWindow : public QWidget {
    Q_OBJECT
public:
    BackupWindow(const QString& folder, const QString& listening, const QString& peers, int count,
                 QWidget* parent = nullptr);

    // A file came in: `stored` files so far, the last one named `name`.
    void ShowStored(int stored, const QString& name);
    void ShowFinished(const QString& reason);

signals:
    void stopRequested();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    int m_count;
    QLabel* m_progressText;
    QLabel* m_lastFile;
    QProgressBar* m_progress;
    QPushButton* m_stop;
};

} // namespace vmbackup
