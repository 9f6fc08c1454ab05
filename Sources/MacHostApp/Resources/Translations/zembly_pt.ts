<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt">
<context>
    <name>MacHostApp</name>
    <message>
        <source>Ollama 未运行, 无法开启代理</source>
        <translation>O Ollama não está em execução, não é possível iniciar o proxy</translation>
    </message>
    <message>
        <source>代理启动失败: %@</source>
        <translation>Não foi possível iniciar o proxy: %@</translation>
    </message>
    <message>
        <source>开启安全远程连接失败: %@</source>
        <translation>Não foi possível abrir a conexão remota segura: %@</translation>
    </message>
    <message>
        <source>先开启代理再开公网隧道</source>
        <translation>Inicie o proxy antes do túnel público</translation>
    </message>
    <message>
        <source>未找到 cloudflared (App 内置缺失且系统未安装)</source>
        <translation>cloudflared não encontrado (não incluído no app nem instalado no sistema)</translation>
    </message>
    <message>
        <source>隧道启动失败: %@</source>
        <translation>Não foi possível iniciar o túnel: %@</translation>
    </message>
    <message>
        <source>重置 Key 失败: %@</source>
        <translation>Não foi possível redefinir as chaves: %@</translation>
    </message>
    <message>
        <source>无法从系统密钥环取得 Key: %@</source>
        <translation>Não foi possível obter a chave do chaveiro do sistema: %@</translation>
    </message>
    <message>
        <source>安全远程连接</source>
        <translation>Conexão remota segura</translation>
    </message>
    <message>
        <source>局域网直连</source>
        <translation>Direta pela rede local</translation>
    </message>
    <message>
        <source>P2P 直连</source>
        <translation>Direta por P2P</translation>
    </message>
    <message>
        <source>Zembly</source>
        <translation>Zembly</translation>
    </message>
    <message>
        <source>live</source>
        <translation>ativo</translation>
    </message>
    <message>
        <source>准备就绪 · 开启后手机可扫码连接</source>
        <translation>Pronto · Ao começar, o celular poderá escanear e se conectar</translation>
    </message>
    <message>
        <source>开启分享</source>
        <translation>Começar a compartilhar</translation>
    </message>
    <message>
        <source>未检测到 Ollama</source>
        <translation>Ollama não detectado</translation>
    </message>
    <message>
        <source>前往安装</source>
        <translation>Instalar o Ollama</translation>
    </message>
    <message>
        <source>请先启动 Ollama</source>
        <translation>Inicie o Ollama primeiro</translation>
    </message>
    <message>
        <source>用手机 App 扫码连接</source>
        <translation>Escaneie com o app do celular para conectar</translation>
    </message>
    <message>
        <source>正在准备连接码…</source>
        <translation>Preparando o código de pareamento…</translation>
    </message>
    <message>
        <source>连接码</source>
        <translation>Código de pareamento</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copiar</translation>
    </message>
    <message>
        <source>已复制</source>
        <translation>Copiado</translation>
    </message>
    <message>
        <source>等待手机扫码连接</source>
        <translation>Aguardando um celular escanear e se conectar</translation>
    </message>
    <message numerus="yes">
        <source>已连接 %lld 台手机 · %@</source>
        <translation>
            <numerusform>%lld celular conectado · %@</numerusform>
            <numerusform>%lld celulares conectados · %@</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已连接 %lld 台手机</source>
        <translation>
            <numerusform>%lld celular conectado</numerusform>
            <numerusform>%lld celulares conectados</numerusform>
        </translation>
    </message>
    <message>
        <source>Bridge running</source>
        <translation>Ponte em execução</translation>
    </message>
    <message>
        <source>Bridge idle</source>
        <translation>Ponte ociosa</translation>
    </message>
    <message>
        <source>语言: %@</source>
        <translation>Idioma: %@</translation>
    </message>
    <message>
        <source>关闭分享</source>
        <translation>Parar de compartilhar</translation>
    </message>
    <message>
        <source>复制连接码</source>
        <translation>Copiar código de pareamento</translation>
    </message>
    <message>
        <source>复制 API Key</source>
        <translation>Copiar chave de API</translation>
    </message>
    <message>
        <source>重置 API Key</source>
        <translation>Redefinir chave de API</translation>
    </message>
    <message>
        <source>Zembly v%@</source>
        <translation>Zembly v%@</translation>
    </message>
    <message>
        <source>退出 Zembly</source>
        <translation>Sair do Zembly</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>Idioma do sistema</translation>
    </message>
    <message>
        <source>此桌面没有系统托盘: 关闭窗口会将其最小化, Zembly 继续运行; 再次打开 Zembly 即可找回窗口</source>
        <translation>Esta área de trabalho não tem bandeja do sistema: fechar a janela a minimiza e o Zembly continua em execução; abra o Zembly de novo para recuperar a janela</translation>
    </message>
</context>
</TS>
