#include "MacHostApp/Language/LanguageOverride.hpp"

#include "MacHostApp/Language/ApplicationLanguages.hpp"

#include <QGuiApplication>
#include <QTranslator>

namespace MacHostApp {

LanguageOverride::LanguageOverride(QStringList systemLanguages, QObject* parent)
    : QObject(parent), systemLanguages_(std::move(systemLanguages)) {
    installTranslation(effectiveCode());
}

LanguageOverride::~LanguageOverride() {
    if (translator_) QCoreApplication::removeTranslator(translator_.get());
}

QString LanguageOverride::effectiveCode() const {
    return chosenCode_.isEmpty() ? ApplicationLanguages::preferred(systemLanguages_) : chosenCode_;
}

void LanguageOverride::choose(const QString& code) {
    chosenCode_ = ApplicationLanguages::isOption(code) ? code : QString();
    installTranslation(effectiveCode());
    Q_EMIT changed();
}

void LanguageOverride::installTranslation(const QString& code) {
    // Windows of their own (menus, the tray's panel) and every painter follow the application's
    // direction, not the view's: Arabic menus would otherwise be drawn left to right.
    QGuiApplication::setLayoutDirection(ApplicationLanguages::layoutDirection(code));
    if (translator_) QCoreApplication::removeTranslator(translator_.get());
    translator_ = std::make_unique<QTranslator>();
    // A translation that is missing leaves every text in its source language.
    if (translator_->load(QStringLiteral(":/translations/zembly_%1.qm").arg(code))) {
        QCoreApplication::installTranslator(translator_.get());
    } else {
        translator_.reset();
    }
}

} // namespace MacHostApp
