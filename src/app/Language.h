#pragma once
// The program's language. The window's own texts are its own and never
// change; everything the program adds around it (the lab, the menus, the
// dialogs, the notes over the pictures) is written in English in the code
// and shown in Traditional Chinese, the program's language, unless the
// user's locale or --lang asks for English. Qt's own dialogs ("Look in",
// "Cancel") follow through the system's Qt translations.

#include <QLocale>
#include <QString>

#include <optional>

enum class Language { Chinese, English };

// English for a locale whose language is English, else Traditional Chinese.
Language languageOf(const QLocale& locale);
// "zh_TW" or "en", as --lang takes them; nothing for another word.
std::optional<Language> languageNamed(const QString& name);

// Installs the program's translations and Qt's own for `language` into the
// running application, in place of any installed before. Raises nothing: a
// missing Qt translation leaves Qt's own texts in English.
void useLanguage(Language language);
// The language useLanguage last installed (Chinese before any call).
Language currentLanguage();
