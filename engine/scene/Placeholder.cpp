namespace HalvoViewer::Engine::Scene {}
