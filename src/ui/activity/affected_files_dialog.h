#pragma once

#include "core/database/check_records.h"

#include <QDialog>

#include <vector>

class QTableWidget;

namespace ombrix {

class LanguageUtils;
namespace check {
class BackupChecker;
}

// The files a check found missing or damaged: name, folder, what is wrong,
// and whether a phone has sent it again. Names came from the phones: shown
// as plain table text, never in a tooltip or rich text.
class AffectedFilesDialog : public QDialog {
    Q_OBJECT
public:
    AffectedFilesDialog(const LanguageUtils &language, QWidget *parent = nullptr);

    // Opens over `parent` without blocking, filled once the store has
    // answered, and goes when closed.
    static void open(check::BackupChecker &checker, const LanguageUtils &language, QWidget *parent);

    void show(const std::vector<database::CheckRecords::Affected> &files);
    QTableWidget &table() const { return *table_; }

private:
    const LanguageUtils &language_;
    QTableWidget *table_ = nullptr;
};

} // namespace ombrix
