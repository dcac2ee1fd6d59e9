export function LoadingScreen() {
  return (
    <main className="loading-screen" data-testid="loading-screen" aria-busy="true">
      <div className="spinner" />
      <p className="loading-text" role="status">
        加载中...
      </p>
    </main>
  );
}
