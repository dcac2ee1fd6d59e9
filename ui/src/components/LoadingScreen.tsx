export function LoadingScreen() {
  return (
    <div className="loading-screen" data-testid="loading-screen">
      <div className="spinner" />
      <p className="loading-text">加载中...</p>
    </div>
  );
}
