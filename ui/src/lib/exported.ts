import { ignoreFailure } from './ignore';
import { invokeCommand } from './invoke';
import { reported } from './notices';

/** Opening an exported file or its folder, through the desktop's default handler. */
export function openActions(path: string) {
  return [
    {
      label: '打开文件',
      run: () => ignoreFailure(reported(invokeCommand('open_exported_file', { path }))),
    },
    {
      label: '打开所在文件夹',
      run: () => ignoreFailure(reported(invokeCommand('reveal_exported_file', { path }))),
    },
  ];
}
