// Each icon is imported from its own module so the bundle holds only these.
export { default as ChevronLeft } from 'lucide-react/icons/chevron-left';
export { default as FileText } from 'lucide-react/icons/file-text';
export { default as ScrollText } from 'lucide-react/icons/scroll-text';
export { default as Settings } from 'lucide-react/icons/settings';
export { default as Power } from 'lucide-react/icons/power';
export { default as Search } from 'lucide-react/icons/search';
export { default as Plus } from 'lucide-react/icons/plus';
export { default as FolderOpen } from 'lucide-react/icons/folder-open';
export { default as SquarePen } from 'lucide-react/icons/square-pen';
export { default as Trash2 } from 'lucide-react/icons/trash-2';
export { default as X } from 'lucide-react/icons/x';
export { default as Save } from 'lucide-react/icons/save';
export { default as FileDown } from 'lucide-react/icons/file-down';
export { default as GripVertical } from 'lucide-react/icons/grip-vertical';
export { default as Info } from 'lucide-react/icons/info';
export { default as Shield } from 'lucide-react/icons/shield';
