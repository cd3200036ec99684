/*
 * Builds a SimRelayConfig from JSON text. Text that fails to parse, or a root that is not an
 * object, is refused up front. Each known member that is present then overrides its default, and
 * members that are absent keep theirs. Any type mismatch nlohmann::json throws while reading
 * becomes a failure result that carries the library's message.
 */
#include "sim/relay/SimRelayConfig.h"

#include <nlohmann/json.hpp>

namespace kerno::sim {

Result<SimRelayConfig> SimRelayConfig::fromJson(const QByteArray &json)
{
    // Parsing with exceptions turned off makes malformed text come back as a discarded value
    // instead of throwing, so the check below catches it.
    const auto root = nlohmann::json::parse(json.constData(), json.constData() + json.size(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return Result<SimRelayConfig>::failure(QStringLiteral("the relay configuration is not a JSON object"));
    SimRelayConfig config;
    try {
        if (root.contains("port"))
            config.port = root.at("port").get<quint16>();
        if (root.contains("bind"))
            config.bindAddress = QString::fromStdString(root.at("bind").get<std::string>());
        if (root.contains("accounts")) {
            // Every pair in "accounts" is added. A single password that is not a string throws and
            // fails the whole configuration.
            for (const auto &[account, password] : root.at("accounts").items())
                config.accounts[QByteArray::fromStdString(account)] =
                    QByteArray::fromStdString(password.get<std::string>());
        }
        if (root.contains("proxies")) {
            for (const auto &[id, value] : root.at("proxies").items()) {
                SimRelayProxy proxy;
                proxy.password = QByteArray::fromStdString(value.value("password", std::string()));
                proxy.host = QString::fromStdString(value.value("host", std::string("127.0.0.1")));
                proxy.port = value.value("port", quint16(0));
                proxy.udpPort = value.value("udp_port", quint16(0));
                config.proxies[QByteArray::fromStdString(id)] = proxy;
            }
        }
        if (root.contains("udp"))
            config.udp = root.at("udp").get<bool>();
        if (root.contains("udp_address"))
            config.udpAddress = QString::fromStdString(root.at("udp_address").get<std::string>());
        if (root.contains("udp_local_port"))
            config.udpLocalPort = root.at("udp_local_port").get<quint16>();
        if (root.contains("upload"))
            config.uploadAccount = QByteArray::fromStdString(root.at("upload").get<std::string>());
    } catch (const nlohmann::json::exception &e) {
        return Result<SimRelayConfig>::failure(QStringLiteral("relay configuration: %1").arg(QString::fromUtf8(e.what())));
    }
    return config;
}

} // namespace kerno::sim
