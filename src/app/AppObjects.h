#pragma once

#include <QString>

#include <memory>

namespace kerno {

class TConnectDefaults;
class TDevModelList;
class TDownloadLinkFileManager;
class TFWManager;
class TParamTableLib;
class TProjectFileManager;
class TResLanguageManager;
class TSetting;
class UserKeyStore;

// The process-wide objects, brought to life before the main window in a fixed order and ended in the
// reverse order. The message registry, trace log, UDP command-ID counter and UDP transfer list are
// created on first use by their own libraries; they are touched here in their place in the order, and
// the message classes are registered once per process however many AppObjects a test makes. While an
// AppObjects lives, AppSetting() is its settings. User-interface thread.
class AppObjects
{
public:
    struct Options
    {
        QString programDir;        // the folder of the executable
        bool useSecretService = true;
        QString keyFile;           // empty: the user's default key file
    };

    explicit AppObjects(const Options &options);
    ~AppObjects();

    // The objects of the running program (the most recently made; tests may make several), or null.
    // For windows opened from places that are handed no objects, such as the parameter dialog.
    static AppObjects *instance();
    AppObjects(const AppObjects &) = delete;
    AppObjects &operator=(const AppObjects &) = delete;

    // DataFolders::home of the program: where the settings file, the library and data folders live.
    const QString &home() const { return m_home; }
    const QString &programDir() const { return m_programDir; }
    QString libFolder() const;

    TResLanguageManager &languages() { return *m_languages; }
    TParamTableLib &paramTables() { return *m_paramTables; }
    UserKeyStore &userKeys() { return *m_userKeys; }
    TSetting &setting() { return *m_setting; }
    TConnectDefaults &connectDefaults() { return *m_connectDefaults; }
    TDownloadLinkFileManager &linkFiles() { return *m_linkFiles; }
    TProjectFileManager &projectFiles() { return *m_projectFiles; }
    TDevModelList &devModels() { return *m_devModels; }
    TFWManager &firmwareStore() { return *m_firmwareStore; }

    // The data folders the installer fills or the tool writes: "Lib", "FWFile", "ProjectFiles",
    // "DownloadLinkFiles".
    static QStringList dataFolderNames();

private:
    QString m_programDir;
    QString m_home;
    std::unique_ptr<TResLanguageManager> m_languages;
    std::unique_ptr<TParamTableLib> m_paramTables;
    std::unique_ptr<UserKeyStore> m_userKeys;
    std::unique_ptr<TSetting> m_setting;
    std::unique_ptr<TConnectDefaults> m_connectDefaults;
    std::unique_ptr<TDownloadLinkFileManager> m_linkFiles;
    std::unique_ptr<TProjectFileManager> m_projectFiles;
    std::unique_ptr<TDevModelList> m_devModels;
    std::unique_ptr<TFWManager> m_firmwareStore;
};

} // namespace kerno
