<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>MacHostApp</name>
    <message>
        <source>Ollama 未运行, 无法开启代理</source>
        <translation>Ollama n’est pas lancé, impossible de démarrer le proxy</translation>
    </message>
    <message>
        <source>代理启动失败: %@</source>
        <translation>Impossible de démarrer le proxy : %@</translation>
    </message>
    <message>
        <source>开启安全远程连接失败: %@</source>
        <translation>Impossible d’ouvrir la connexion sécurisée à distance : %@</translation>
    </message>
    <message>
        <source>先开启代理再开公网隧道</source>
        <translation>Démarrez le proxy avant le tunnel public</translation>
    </message>
    <message>
        <source>未找到 cloudflared (App 内置缺失且系统未安装)</source>
        <translation>cloudflared introuvable (ni inclus dans l’application, ni installé sur le système)</translation>
    </message>
    <message>
        <source>隧道启动失败: %@</source>
        <translation>Impossible de démarrer le tunnel : %@</translation>
    </message>
    <message>
        <source>重置 Key 失败: %@</source>
        <translation>Impossible de réinitialiser les clés : %@</translation>
    </message>
    <message>
        <source>无法从系统密钥环取得 Key: %@</source>
        <translation>Impossible d’obtenir la clé depuis le trousseau du système : %@</translation>
    </message>
    <message>
        <source>安全远程连接</source>
        <translation>Connexion sécurisée à distance</translation>
    </message>
    <message>
        <source>局域网直连</source>
        <translation>Direct en réseau local</translation>
    </message>
    <message>
        <source>P2P 直连</source>
        <translation>Direct en P2P</translation>
    </message>
    <message>
        <source>Zembly</source>
        <translation>Zembly</translation>
    </message>
    <message>
        <source>live</source>
        <translation>actif</translation>
    </message>
    <message>
        <source>准备就绪 · 开启后手机可扫码连接</source>
        <translation>Prêt · Une fois lancé, un téléphone pourra scanner le code</translation>
    </message>
    <message>
        <source>开启分享</source>
        <translation>Démarrer le partage</translation>
    </message>
    <message>
        <source>未检测到 Ollama</source>
        <translation>Ollama non détecté</translation>
    </message>
    <message>
        <source>前往安装</source>
        <translation>Installer Ollama</translation>
    </message>
    <message>
        <source>请先启动 Ollama</source>
        <translation>Démarrez d’abord Ollama</translation>
    </message>
    <message>
        <source>用手机 App 扫码连接</source>
        <translation>Scannez avec l’app du téléphone pour vous connecter</translation>
    </message>
    <message>
        <source>正在准备连接码…</source>
        <translation>Préparation du code d’association…</translation>
    </message>
    <message>
        <source>连接码</source>
        <translation>Code d’association</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copier</translation>
    </message>
    <message>
        <source>已复制</source>
        <translation>Copié</translation>
    </message>
    <message>
        <source>等待手机扫码连接</source>
        <translation>En attente qu’un téléphone scanne le code</translation>
    </message>
    <message numerus="yes">
        <source>已连接 %lld 台手机 · %@</source>
        <translation>
            <numerusform>%lld téléphone connecté · %@</numerusform>
            <numerusform>%lld téléphones connectés · %@</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已连接 %lld 台手机</source>
        <translation>
            <numerusform>%lld téléphone connecté</numerusform>
            <numerusform>%lld téléphones connectés</numerusform>
        </translation>
    </message>
    <message>
        <source>Bridge running</source>
        <translation>Pont actif</translation>
    </message>
    <message>
        <source>Bridge idle</source>
        <translation>Pont inactif</translation>
    </message>
    <message>
        <source>语言: %@</source>
        <translation>Langue : %@</translation>
    </message>
    <message>
        <source>关闭分享</source>
        <translation>Arrêter le partage</translation>
    </message>
    <message>
        <source>复制连接码</source>
        <translation>Copier le code d’association</translation>
    </message>
    <message>
        <source>复制 API Key</source>
        <translation>Copier la clé API</translation>
    </message>
    <message>
        <source>重置 API Key</source>
        <translation>Réinitialiser la clé API</translation>
    </message>
    <message>
        <source>Zembly v%@</source>
        <translation>Zembly v%@</translation>
    </message>
    <message>
        <source>退出 Zembly</source>
        <translation>Quitter Zembly</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>Langue du système</translation>
    </message>
    <message>
        <source>此桌面没有系统托盘: 关闭窗口会将其最小化, Zembly 继续运行; 再次打开 Zembly 即可找回窗口</source>
        <translation>Ce bureau n’a pas de zone de notification : fermer la fenêtre la réduit et Zembly continue de tourner ; rouvrez Zembly pour retrouver la fenêtre</translation>
    </message>
</context>
</TS>
