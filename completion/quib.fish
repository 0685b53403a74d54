# Fish completion of quib: its options, the format names after -t and -f,
# folders after -d, and file names.
complete -c quib -s t -l to -x -a 'rtf html text' -d 'The output format'
complete -c quib -s f -l from -x -a 'rtf html text' -d 'The input format of every input'
complete -c quib -s s -l font-sizes -d 'Take font sizes from RTF input'
complete -c quib -s o -l output -r -F -d 'The output file of a single input'
complete -c quib -s d -l out-dir -x -a '(__fish_complete_directories (commandline -ct))' -d 'The folder of the outputs'
complete -c quib -s j -l jobs -x -d 'Conversions at once'
complete -c quib -l progress -d 'Draw the progress bar always'
complete -c quib -s q -l quiet -d 'No progress bar and no summary'
complete -c quib -s h -l help -d 'Print the options and stop'
complete -c quib -l version -d 'Print the version and stop'
