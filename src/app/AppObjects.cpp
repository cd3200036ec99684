/*
 * Builds the program's process-wide objects under its home folder in a fixed order and publishes
 * itself as the instance. Message classes are registered through process-wide once flags, so later
 * AppObjects reuse the first registration. The destructor resets the owned objects in reverse
 * order. It clears the instance pointer and the application setting only while they still point at
 * this object.
 */
#include "app/AppObjects.h"

#include "app/TConnectDefaults.h"
#include "app/TSetting.h"
#include "app/UserKeyStore.h"
#include "common/DataFolders.h"
#include "common/TraceLog.h"
#include "i18n/TResLanguageManager.h"
#include "params/TParamTableLib.h"
#include "project/TDevModelList.h"
#include "project/TDownloadLinkFileManager.h"
#include "project/TProjectFileManager.h"
#include "proxy/TCloudTCPParseManager.h"
#include "protocol/TParseManager.h"
#include "protocol/TUDPCmdTransferManager.h"
#include "protocol/TcpRegistration.h"
#include "protocol/UdpCmdIDCounter.h"
#include "transfer/FTParseClasses.h"
#include "transfer/TResDownloadManager.h"
#include "transfer/TFWManager.h"

#include <QDir>

#include <mutex>

namespace kerno {

namespace {

// Process-wide rather than per object: a second AppObjects in the same process registers nothing
// again into the shared registry.
std::once_flag g_tcpRegistered;
std::once_flag g_ftRegistered;
AppObjects *g_instance = nullptr;

} // namespace

QStringList AppObjects::dataFolderNames()
{
    return {QStringLiteral("Lib"), TFWManager::DefaultFolderName,
            QString::fromLatin1(TProjectFileManager::kFolderName),
            QString::fromLatin1(TDownloadLinkFileManager::kFolderName)};
}

AppObjects::AppObjects(const Options &options)
    : m_programDir(options.programDir), m_home(DataFolders::home(options.programDir))
{
    // The folders are made up front so that an installer sees where library files and firmware go.
    for (const QString &name : dataFolderNames())
        QDir(m_home).mkpath(name);

    // Registered before anything below can parse a message.
    std::call_once(g_tcpRegistered, [] { RegisterTCPParseClasses(ParseManager()); });
    TraceLog::instance();
    m_languages = std::make_unique<TResLanguageManager>();
    m_paramTables = std::make_unique<TParamTableLib>();
    CloudParseManager(); // fills itself on first use; made here to keep the fixed start-up order

    UserKeyStore::Options keyOptions;
    keyOptions.useSecretService = options.useSecretService;
    keyOptions.keyFile = options.keyFile;
    m_userKeys = std::make_unique<UserKeyStore>(keyOptions);
    // The settings keep a pointer to the key store, so the store is made first and the destructor
    // resets it only after the settings.
    m_setting = std::make_unique<TSetting>(TSetting::fileNameIn(m_home), m_userKeys.get());
    setAppSetting(m_setting.get());
    m_connectDefaults = std::make_unique<TConnectDefaults>();
    m_connectDefaults->load(m_home);

    m_linkFiles = std::make_unique<TDownloadLinkFileManager>(m_home);
    m_linkFiles->LoadDefault();
    // The file transfer classes go into the same registry after the TCP ones.
    std::call_once(g_ftRegistered, [] { RegisterFTParseClasses(ParseManager()); });
    udpCmdIDCounter();
    UDPCmdTransferManager();
    ResDownloadManager();
    // The page position list and the shell window list join here with the device pages and the
    // shell dialog.
    m_projectFiles = std::make_unique<TProjectFileManager>(m_home);
    m_projectFiles->LoadDefault();
    m_devModels = std::make_unique<TDevModelList>();
    m_devModels->LoadDefault(m_home);
    m_firmwareStore = std::make_unique<TFWManager>();
    m_firmwareStore->ScanDefPath(m_programDir);
    // Set last, so instance() stays null until construction has finished.
    g_instance = this;
}

AppObjects *AppObjects::instance()
{
    return g_instance;
}

AppObjects::~AppObjects()
{
    // Cleared only if this is still the most recent object; destroying an older one leaves a newer
    // one published.
    if (g_instance == this)
        g_instance = nullptr;
    m_firmwareStore.reset();
    m_devModels.reset();
    m_projectFiles.reset();
    m_linkFiles.reset();
    m_connectDefaults.reset();
    // A newer AppObjects may have installed its own settings; those are left in place.
    if (hasAppSetting() && &AppSetting() == m_setting.get())
        setAppSetting(nullptr);
    m_setting.reset();
    m_userKeys.reset();
    m_paramTables.reset();
    m_languages.reset();
}

QString AppObjects::libFolder() const
{
    return QDir(m_home).filePath(QStringLiteral("Lib"));
}

} // namespace kerno
