#include "app/Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// The translators belong to the application object, under this name, so a
// second call can find and replace them.
constexpr const char* kTranslatorName = "quorvaneTranslator";

// The program's texts are built into it (src/app/CMakeLists.txt).
constexpr const char* kProgramTranslations = ":/i18n/quorvane_zh_TW.qm";

void install(QTranslator* translator) {
    translator->setObjectName(QString::fromLatin1(kTranslatorName));
    QCoreApplication::installTranslator(translator);
}

} // namespace

Language languageOf(const QLocale& locale) {
    return locale.language() == QLocale::English ? Language::English : Language::Chinese;
}

std::optional<Language> languageNamed(const QString& name) {
    if (name == QLatin1String("zh_TW")) return Language::Chinese;
    if (name == QLatin1String("en")) return Language::English;
    return std::nullopt;
}

void useLanguage(Language language) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;
    for (QTranslator* old : application->findChildren<QTranslator*>(
             QString::fromLatin1(kTranslatorName), Qt::FindDirectChildrenOnly)) {
        QCoreApplication::removeTranslator(old);
        delete old;
    }
    application->setProperty("quorvaneLanguage", int(language));
    // English is the language the texts are written in: nothing to load.
    if (language == Language::English) return;
    auto* program = new QTranslator(application);
    if (program->load(QString::fromLatin1(kProgramTranslations)))
        install(program);
    else
        delete program;
    auto* qt = new QTranslator(application);
    if (qt->load(QStringLiteral("qtbase_zh_TW"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        install(qt);
    else
        delete qt;
}

Language currentLanguage() {
    const QCoreApplication* application = QCoreApplication::instance();
    const QVariant value = application ? application->property("quorvaneLanguage") : QVariant();
    return value.isValid() ? Language(value.toInt()) : Language::Chinese;
}
