#!/usr/bin/env bash
# Writes the example listings. A listing is single-byte text with CR LF line ends; its
# Russian lines come in either code page, so each line is written here in UTF-8 and
# converted by iconv into the code page named before it. Run it from anywhere; it rewrites
# the .csv files beside it.
set -euo pipefail
cd "$(dirname "$0")"

# line CODEPAGE TEXT: one line of the listing being written, in that code page.
line() { printf '%s\r\n' "$2" | iconv -f UTF-8 -t "$1"; }

# A home computer's archive: a tree of folders (path column), names in code page 1251 and
# in code page 866. The folder Документы is written in both; the plugin makes it one.
{
  line CP866 '# Опись архива домашнего компьютера: строки в кодировках 866 и 1251'
  line CP866 '# имя,размер,контрольная сумма,\путь\,описание'
  line ASCII 'readme.txt,1024,1A2B3C4D,\,read me first'
  line ASCII 'autoexec.bat,212,0BADF00D,\,startup commands'
  line CP1251 'Отчёт за 2023 год.doc,48640,5E1F0C3A,\Документы\,Годовой отчёт (1251)'
  line CP1251 'Письмо директору.txt,2100,7B2E90D4,\Документы\,Черновик (1251)'
  line CP866 'Смета ремонта.xls,30720,1234ABCD,\Документы\,Последняя версия (866)'
  line CP866 'Договор аренды.pdf,125004,0C0FFEE0,\Документы\Договоры\,Подписан 12.03.2023 (866)'
  line CP1251 'Море 001.jpg,2411520,DEADBEEF,\Фото\Лето 2023\,Крым, первый день (1251)'
  line CP1251 'Море 002.jpg,2398711,FEEDFACE,\Фото\Лето 2023\,Закат (1251)'
  line CP866 'Ёлка.jpg,1873204,ABCDEF01,\Фото\Новый год\,Дома (866)'
  line ASCII 'setup.exe,900,5E1F0C3A,\Programs\Editor\,installer'
  line ASCII 'editor.exe,1048576,11223344,\Programs\Editor\bin\,the editor itself'
  line ASCII 'editor.hlp,65536,55667788,\Programs\Editor\bin\,help file'
  line ASCII '"notes, old.txt",20,0000abcd,\Programs\,a quoted name holding a comma'
  line ASCII 'disk seven of the old backup set restored from the floppies in the attic.zip,734003200,99AABBCC,\Backup\,a name longer than its column'
  line ASCII 'empty.dat,0,00000000,\Backup\,'
} >archive.csv

# A floppy disk: no path column, so every file stands in the root.
{
  line CP866 '# Дискета N 3 (без столбца пути)'
  line CP1251 'Реферат.doc,35840,0A1B2C3D,История города (1251)'
  line CP866 'Список литературы.txt,1790,4E5F6071,Для реферата (866)'
  line ASCII 'command.com,54645,8293A4B5,MS-DOS 6.22'
  line ASCII 'config.sys,127,C6D7E8F9,'
} >floppy.csv

# A scanner's listing without a path column: a comment, a blank line, a quoted name, a
# line without fields and a checksum of three characters (both skipped).
{
  line ASCII '#made by the scanner'
  line ASCII ''
  line ASCII 'readme.txt,1024,1A2B3C4D,first file'
  line ASCII '"my notes, old.txt",20,0000abcd, kept for history'
  line ASCII 'broken line'
  line ASCII 'big.bin,0x100,9F3C0A71,'
  line ASCII 'odd name.txt ,7,00000000,a\,b'
  line ASCII 'short.txt,3,ABC,three'
} >scanner.csv

# An installer's listing with a path column; the last line has no "\," and is skipped.
{
  line ASCII '"Read Me.txt",512,00000000,\,top-level note'
  line ASCII 'setup.exe,900,5E1F0C3A,\bin\,installer'
  line ASCII 'lib.dll,400,7B2E90D4, bin\,'
  line ASCII 'data.csv,100,1234ABCD,\bin\data\,sample, second part'
  line ASCII 'orphan.txt,7,0000000A,no separator here'
} >installer.csv
