#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QTranslator;

namespace MacHostApp {

// The process's one language choice: which translation every lookup answers from, and the
// application's layout direction. Installing a translation makes Qt send every widget a
// LanguageChange event, so a choice applies at once.
// One per process, made by the application before its views; lives on the main thread.
class LanguageOverride : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString chosenCode READ chosenCode NOTIFY changed)
    Q_PROPERTY(QString effectiveCode READ effectiveCode NOTIFY changed)

public:
    // `systemLanguages` are the user's UI languages, most preferred first; until a choice is
    // made, their translation is in force.
    explicit LanguageOverride(QStringList systemLanguages, QObject* parent = nullptr);
    ~LanguageOverride() override;

    // The chosen option's code; empty while the system's choice is followed.
    QString chosenCode() const { return chosenCode_; }
    // The chosen code, or the system's preferred language among the application's.
    QString effectiveCode() const;

    // Switches every lookup to `code`'s translation; the empty code follows the system. A code
    // that is no language option counts as the empty code and never names a file.
    void choose(const QString& code);

Q_SIGNALS:
    // After every choose(), also one that keeps the choice.
    void changed();

private:
    void installTranslation(const QString& code);

    const QStringList systemLanguages_;
    QString chosenCode_;
    std::unique_ptr<QTranslator> translator_;
};

} // namespace MacHostApp
