<?php $title = "Opening hours"; ?>
<html>
<body>
<center><b>Opening hours</b></center>
<p>The library opens at <i>nine</i> and closes at <b>six</b>, &amp; at noon on Saturdays.
</body>
</html>
