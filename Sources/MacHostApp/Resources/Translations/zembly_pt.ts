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
        <source>无法从系统密钥环取得 Zembly 的 Key（%@）。请安装或解锁桌面的密钥环（GNOME 密钥环或 KWallet）；它可用后 Zembly 会自动继续。</source>
        <translation>O Zembly não consegue obter as suas chaves do chaveiro do sistema (%@). Instale ou desbloqueie o chaveiro da sua área de trabalho (GNOME Keyring ou KWallet); o Zembly continua sozinho assim que ele estiver disponível.</translation>
    </message>
    <message>
        <source>系统密钥环中的 Zembly Key 已损坏。请在设置菜单中选择“重置 API Key”；之前的配对将失效。</source>
        <translation>As chaves do Zembly no chaveiro do sistema estão danificadas. Escolha “Redefinir chave de API” no menu de configurações; os pareamentos anteriores deixarão de funcionar.</translation>
    </message>
    <message>
        <source>密钥环中的数据已损坏</source>
        <translation>os dados do chaveiro estão danificados</translation>
    </message>
    <message>
        <source>找不到密钥环服务</source>
        <translation>nenhum serviço de chaveiro encontrado</translation>
    </message>
    <message>
        <source>密钥环已锁定</source>
        <translation>o chaveiro está bloqueado</translation>
    </message>
    <message>
        <source>没有默认密钥环</source>
        <translation>não há um chaveiro padrão</translation>
    </message>
    <message>
        <source>密钥环服务出错 (%lld)</source>
        <translation>erro no serviço de chaveiro (%lld)</translation>
    </message>
    <message>
        <source>端口 %lld 已被占用：可能已有另一个 Zembly 在运行，或其他程序正在使用它。请退出那个程序后再开启分享。</source>
        <translation>A porta %lld já está em uso: talvez outro Zembly esteja aberto ou outro programa a esteja usando. Feche esse programa e depois clique em “Começar a compartilhar”.</translation>
    </message>
    <message>
        <source>设置文件无法读取，Zembly 已使用默认设置启动。原文件保留在 %@。</source>
        <translation>Não foi possível ler as configurações do Zembly, então ele iniciou com as configurações padrão. O arquivo antigo foi mantido como %@.</translation>
    </message>
    <message>
        <source>设置无法保存：%@ 是一个文件夹。Zembly 本次使用默认设置，更改不会被保留。</source>
        <translation>Não é possível salvar as configurações: %@ é uma pasta. O Zembly está usando as configurações padrão por enquanto; as alterações não serão mantidas.</translation>
    </message>
    <message>
        <source>设置无法保存（%1$@：%2$@）。Zembly 本次使用默认设置，更改不会被保留。</source>
        <translation>Não é possível salvar as configurações (%1$@: %2$@). O Zembly está usando as configurações padrão por enquanto; as alterações não serão mantidas.</translation>
    </message>
    <message>
        <source>等待系统密钥环…</source>
        <translation>Aguardando o chaveiro do sistema…</translation>
    </message>
    <message>
        <source>此桌面没有系统托盘: 关闭窗口会将其最小化, Zembly 继续运行; 再次打开 Zembly 即可找回窗口</source>
        <translation>Esta área de trabalho não tem bandeja do sistema: fechar a janela a minimiza e o Zembly continua em execução; abra o Zembly de novo para recuperar a janela</translation>
    </message>
</context>
</TS>
