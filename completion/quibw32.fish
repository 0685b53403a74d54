# SPDX-License-Identifier: MIT
# Fish completion of quibw32: its few options, which are told by their second
# character (-Fr, -Oh, -fh with a file), and file names.
complete -c quibw32 -o f -r -F -d 'The input file'
complete -c quibw32 -o o -r -F -d 'The output file'
complete -c quibw32 -o s -d 'Take font sizes from RTF input'
complete -c quibw32 -o '?' -d 'Print the usage text and stop'
complete -c quibw32 -o Fr -d 'Input format RTF'
complete -c quibw32 -o Fh -d 'Input format HTML'
complete -c quibw32 -o Ft -d 'Input format plain text'
complete -c quibw32 -o Or -d 'Output format RTF'
complete -c quibw32 -o Oh -d 'Output format HTML'
complete -c quibw32 -o Ot -d 'Output format plain text'
