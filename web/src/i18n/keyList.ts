// The translation tables' keys, as the product's key list fixes them, and the
// few rules the table checks (i18n.test.ts, keyCheck.test.ts) read:
//
// - KEY_LIST: every listed key, by namespace; both tables hold all of them.
// - ADDED: the only keys beyond the list, each with what it is for.
// - MENDED: listed keys whose English says what the program really does.
// - UNSHOWN: listed keys no screen shows, each with what it is for.
// - FAMILIES: keys the code builds from data (`maintenance.tasks.${type}`),
//   with every value the data can hold.
// - SAME_IN_BOTH: words French writes as English does.
export const KEY_LIST: Record<string, readonly string[]> = {
  nav: ["dashboard", "budget", "income", "accounts", "assets", "maintenance", "carDashboard", "maintenanceGarage", "netWorth", "trends", "yearSummary", "projection", "retirement", "financeNav", "carNav", "settingsNav", "recurringExpenses", "agents", "aiNav", "today", "spending", "wealth", "insights", "transactions", "recurring", "whatYouOwn", "whereToPutYourMoney", "projects"],
  sidebar: ["collapseSidebar", "expandSidebar", "moduleNav", "finance", "car", "showValues", "hideValues", "backup", "restore", "light", "dark", "system", "english", "french", "backupSaved", "backupFailed", "restoreSuccess", "invalidBackup", "restoreFailed", "settings", "buyMeACoffee", "ai"],
  topbar: ["searchPlaceholder", "searchAriaLabel"],
  profile: ["accountMenu", "accountMenuPremium", "loading", "signedInAs", "premiumBadge", "signOut", "sessionExpired", "sessionExpiredAction", "menuItem", "title", "email", "signInRequiredTitle", "signInRequiredBody", "firstName", "lastName", "birthDate", "birthDatePlaceholder", "birthDateClear", "country", "countryPlaceholder", "countryUnset", "subdivision", "subdivisionPlaceholder", "subdivisionUnset", "incomeBracket", "incomeBracketPlaceholder", "incomeBracketUnset", "incomeBracketCurrency", "incomeBracketCurrencyPlaceholder", "incomeBracketCurrencyUnset", "incomeBracketCurrencyRequired", "bracketUnder50k", "bracket50k99k", "bracket100k149k", "bracket150k249k", "bracket250kPlus", "saving", "tfsaAccumulatedLimit", "tfsaAccumulatedLimitCaption", "tfsaAccumulatedLimitNote", "avatar.label", "avatar.alt", "avatar.addAction", "avatar.replaceAction", "avatar.uploading", "avatar.hint", "avatar.filterName", "avatar.saveFailed", "avatar.unsupportedType", "avatar.empty", "avatar.tooLarge", "avatar.unreadable", "avatar.contentMismatch", "avatar.dimensions", "avatar.unprocessable"],
  update: ["available", "downloading", "restarting", "newVersion", "notNow", "updateRestart", "failed"],
  datasets: ["title", "titleLead", "subtitle", "currentProfileBadge", "loginWithCloud", "checkingCloud", "continueAs", "createAccount", "cloudBrowserNote", "workingLocally", "workingLocallyDescription", "newLocalProfile", "switchProfile", "loadError", "selectFailed", "createFailed", "renameProfile", "profileActions", "renameProfileDescription", "profileName", "nameRequired", "nameTooLong", "renameFailed", "deleteProfile", "deleteProfileDescription", "deleteProfileActiveHint", "deleteProfileUnknownHint", "deleteConfirmWord", "deleteTypeToConfirm", "deleting", "deleteFailed", "profileDeleted", "migrateToCloud", "signInWithCloud", "signedOut", "cloudFailed"],
  common: ["save", "cancel", "delete", "add", "edit", "back", "next", "skip", "finish", "name", "type", "date", "amount", "category", "source", "currency", "total", "confirm", "none", "amountHidden", "clearSelection", "sortAscending", "sortDescending", "notSorted", "loading"],
  dashboard: ["importStatement", "noAccountsOrAssets", "goToAccounts", "noBudget", "goToBudget", "budgetRemaining", "percentLeft", "percentOver", "cash", "investments", "assets", "savingsProjects", "topCategories", "noExpenses", "noExpensesYet", "lastExpense", "spendingBreakdown", "noChange", "cashFlow", "income", "expenses", "net", "noIncomeThisMonth", "recordIncome", "over", "warning", "onTrack", "setupIncompleteTitle", "setupIncompleteBody", "setupIncompleteCta", "setupIncompleteDismiss", "netWorthChartTableCaption", "chartColDate", "chartColTotal", "moneyIn", "moneyOut", "netLeftOver", "cashFlowNetCaption", "cashFlowLeftOver", "cashFlowShortfall", "cashFlowMeterLabel", "cashFlowSpentOfIncome", "viewIncome", "budgetMeterLabel", "budgetMeterValue", "categoryOverBy", "categoryLeft", "categoryFullySpent", "categoryRowOver", "categoryRowFullySpent", "categoryRowUnder"],
  budget: ["addGroup", "noGroups", "addExpense", "addTransactions", "addExpenseManually", "applyRecurringExpenses", "addBudgetGroup", "groupName", "groupNamePlaceholder", "groupNameRequired", "saveGroup", "budget", "spent", "remaining", "expandGroup", "collapseGroup", "expandCategory", "collapseCategory", "deleteGroup", "removeAllCategoriesFirst", "categoryName", "categoryNamePlaceholder", "nameRequired", "monthlyTarget", "targetRequired", "saveCategory", "addCategory", "deleteCategory", "archivedCategory", "archivedGroup", "confirmDelete", "cannotBeUndone", "deleteGroupTitle", "overBudget", "budgetWarning", "budgetOnTrack", "monthNavigation", "goTo", "categoryOverBy", "categoryFullySpent", "categoryLeft", "categoryNoTarget", "categoryMeterLabel", "categoryMeterValue", "ofSeparator", "overBudgetLabel", "remainingCaption", "overallMeterLabel", "incomeWarningTitle", "incomeWarningDescription", "noGroupsTitle", "noGroupsDescription", "addBudgetGroupDescription", "categoryAdded", "categoryAddFailed", "categoryRenameFailed", "groupRenameFailed", "targetUpdated", "targetUpdateFailed", "categoryDeleted", "categoryDeleteFailed", "groupCreated", "groupCreateFailed", "groupDeleted", "groupDeleteFailed", "deleteCategoryExplain", "archiveCategoryAction", "deleteGroupExplain", "reorderFailed"],
  income: ["addSource", "addEntry", "entries", "sources", "addFirstSource", "addIncomeSource", "addIncomeEntry", "sourceNameRequired", "sourceNamePlaceholder", "typeEmployment", "typeFreelance", "typeInvestment", "typeOther", "saveSource", "saveEntry", "sourceRequired", "selectSource", "noEntriesThisMonth", "deleteSource", "deleteEntry", "deleteSourceWarning", "editEntry", "deleteEntryAction", "accountOptional", "accountLinkHelp", "moneyInLabel", "moneyInCaption", "noSourcesTitle", "noSourcesDescription", "addASource", "noEntriesHint", "entriesTableCaption", "sourcesTableCaption", "lastRecorded", "yearTotal", "yearTotalsUnavailable", "yearTotalsUnavailableDescription", "retryYearTotals", "nothingRecordedYet", "entryCount", "entryCount_one", "openSource", "openEntry", "editSource", "editSourceDescription", "editEntryDescription", "addIncomeSourceDescription", "addIncomeEntryDescription", "deleteSourceAction", "deleteEntryExplain", "notLinkedWhy"],
  accounts: ["addAccount", "noAccounts", "subtitle", "breakdown", "contributesToNetWorth", "viewNetWorth", "viewDetails", "emptyTitle", "emptyDescription", "importStatement", "updated", "editBalanceHint", "sectionAccounts", "sectionLiabilities", "assetsTotal", "debtTotal", "mixedCurrencyNote", "editAccount", "institution", "namePlaceholder", "institutionPlaceholder", "nameRequired", "institutionRequired", "typeChequing", "typeSavings", "typeCreditCard", "typeTFSA", "typeRRSP", "typeFHSA", "typeNonRegistered", "typeCrypto", "currencyCAD", "currencyUSD", "clickToEditBalance", "editAccount_action", "deleteAccount_action", "deleteAccount", "confirmDelete", "cannotBeUndone", "saveAccount", "totalLabel", "assetsTotalLabel", "debtTotalLabel", "positionInCurrency", "updatedAge", "colAccount", "colUpdated", "colBalance", "colActions", "rowActions", "addAccountDescription", "editAccountDescription", "currencyNote", "manualBalanceNote"],
  assets: ["addAsset", "noAssets", "subtitle", "breakdown", "contributesToNetWorth", "viewNetWorth", "viewDetails", "emptyTitle", "emptyDescription", "updated", "editValueHint", "editAsset", "namePlaceholder", "nameRequired", "typeRealEstate", "typeVehicle", "typeBusiness", "typeOther", "estimatedValue", "valueRequired", "saveAsset", "editAsset_action", "deleteAsset_action", "deleteAsset", "totalLabel", "updatedAge", "colAsset", "colUpdated", "colValue", "colActions", "rowActions", "addAssetDescription", "editAssetDescription", "valueNote"],
  maintenance: ["title", "subtitle", "addVehicle", "emptyTitle", "emptyHelper", "onboarding.heroTitle", "onboarding.heroSubtitle", "onboarding.step1Title", "onboarding.step1Hint", "onboarding.step2Title", "onboarding.step2Hint", "onboarding.step3Title", "onboarding.step3Hint", "onboarding.heroCta", "onboarding.checklistTitle", "onboarding.checklistDismiss", "onboarding.checkAddCar", "onboarding.checkReviewSchedule", "onboarding.checkLogService", "onboarding.progressLabel", "onboarding.successToast", "fields.nickname", "fields.make", "fields.model", "fields.year", "fields.odometer", "template.label", "template.defaultOption", "template.customOption", "template.defaultDescription", "template.customDescription", "template.intervalKm", "template.intervalMonths", "schedule.addService", "schedule.addServiceTitle", "schedule.catalogOption", "schedule.customOption", "schedule.customName", "schedule.customIntervalHint", "schedule.serviceType", "schedule.selectService", "schedule.empty", "schedule.emptyHint", "schedule.summary", "schedule.allServicesAdded", "validation.serviceTypeRequired", "toast.taskAdded", "catalog.enterManually", "catalog.useCatalog", "catalog.searchMake", "catalog.searchModel", "catalog.selectMakeFirst", "catalog.selectYearFirst", "catalog.noMakes", "catalog.noModels", "catalog.loadingModels", "catalog.staleHint", "catalog.unavailableHint", "validation.nicknameRequired", "validation.odometerRequired", "validation.odometerMin", "odometer.label", "odometer.invalid", "toast.vehicleCreated", "status.ok", "status.upcoming", "status.due", "status.overdue", "actions.logService", "actions.editInterval", "dialog.editIntervalTitle", "interval.kmLabel", "interval.monthsLabel", "interval.baselineHint", "interval.bothZeroError", "toast.intervalUpdated", "toast.odometerManual", "toast.serviceLogged", "toast.odometerUpdated", "logService.date", "logService.odometer", "logService.notes", "logService.save", "logService.cancel", "customService.add", "customService.title", "customService.name", "customService.namePlaceholder", "validation.serviceNameRequired", "toast.customServiceLogged", "validation.odometerInvalid", "validation.dateRequired", "nextDue.notYetServiced", "nextDue.kmRemaining", "nextDue.daysRemaining", "nextDue.dueToday", "nextDue.dueNow", "nextDue.daysOverdue", "nextDue.kmOverdue", "nextDue.dueOnDate", "tasks.engine_oil_filter", "tasks.transmission_fluid", "tasks.brake_fluid", "tasks.coolant", "tasks.power_steering_fluid", "tasks.tire_rotation", "tasks.tire_replacement", "tasks.brake_pads", "tasks.brake_discs", "tasks.engine_air_filter", "tasks.cabin_air_filter", "tasks.spark_plugs", "tasks.shock_absorbers", "tasks.battery_replacement", "history.title", "history.empty", "history.viewAll", "history.columns.date", "history.columns.task", "history.columns.odometer", "history.columns.notes", "history.columns.actions", "history.editEntry", "history.editEntryLabel", "history.editDescription", "history.editCustomDescription", "history.deleteEntry", "history.deleteEntryLabel", "history.deleteConfirm", "history.deleteScheduleNote", "history.deleteCustomNote", "toast.serviceUpdated", "toast.serviceDeleted", "toast.serviceUpdateFailed", "toast.serviceDeleteFailed", "editVehicle", "deleteVehicle", "deleteVehicleConfirm", "toast.vehicleUpdated", "toast.vehicleDeleted", "inbox.viewCar", "inbox.allUpToDate", "inbox.footerOnTrack", "inbox.goToGarage", "dashboard.metricVehicles", "dashboard.metricNeedsAttention", "dashboard.metricOnTrack", "dashboard.fleetStatus", "dashboard.allUpToDate", "dashboard.needsAttentionSummary", "dashboard.openGarage", "dashboard.garageHint", "dashboard.urgentHeading", "dashboard.viewAllInGarage", "dashboard.manageInGarage", "garage.viewSchedule", "garage.selectVehicle", "garage.allOnTrack", "detail.tabs.needsAttention", "detail.tabs.allTasks", "detail.tabs.history", "detail.tabs.vehicle", "detail.onTrackSection", "dashboard.yourCar", "dashboard.yourCars", "onboarding.progressMeterLabel", "onboarding.progressValueText", "a11y.taskRow", "a11y.urgentRow", "detail.vehicleActions", "addVehicleDescription", "editVehicleDescription", "customService.description", "dialog.editIntervalDescription", "schedule.addServiceDescription", "garage.allOnTrackHelper", "history.emptyHelper"],
  expenses: ["merchant", "merchantPlaceholder", "merchantRequired", "amountRequired", "selectCategory", "categoryRequired", "dateRequired", "saveExpense", "noExpensesThisMonth", "deleteExpense", "editExpense", "deleteExpense_action", "accountOptional", "accountLinkHelp", "account", "tableCaption", "searchMerchants", "searchScopeHint", "noMatchTitle", "clearFilters", "rowCount", "rowCount_one", "selectedCount", "selectedCount_one", "selectAllRows", "selectRow", "openExpense", "noExpensesHint", "fromImport", "fromImportWhy", "fromRecurring", "fromRecurringWhy", "notLinked", "notLinkedWhy", "expenseSaved", "expenseSaveFailed", "expenseUpdated", "expenseUpdateFailed", "deletedCount", "deletedCount_one", "deleteFailed", "deleteFailed_one", "deleteSelectedExplain", "deleteSelectedExplain_one", "editExpenseDescription", "addExpenseDescription", "categoryOrSource", "uncategorized"],
  netWorth: ["period6M", "period1Y", "periodAll", "noHistory", "breakdown", "section.financialHealth", "section.navLabel", "section.whereToPutYourMoney", "totalLabel", "changeUp", "changeDown", "empty.title", "empty.body", "empty.action", "breakdown.orderNote", "breakdown.tableCaption", "breakdown.colType", "breakdown.colAmount", "breakdown.colShare", "breakdown.registeredNote", "trend.seriesLabel", "trend.eventPointsNote", "trend.oneSnapshotOnly", "trend.tableCaption", "trend.colDate", "trend.colTotal"],
  spendingTrends: ["noData", "avgMonthlySpend", "avgSpendByCategory", "last", "months", "noDataShort", "colCategory", "colAvg", "colTarget", "colDelta", "colStatus", "statusUnder", "statusOnTrack", "statusOver", "statusNoTarget", "insightSkeleton", "insightGateEmpty", "insightNotConfigured", "insightError", "insightRetry"],
  yearSummary: ["title", "ytd", "spent", "gained", "topCategories", "viewFull", "income", "cashFlowNet", "noGainData", "noData", "categories", "avgMonthlySpendYtd", "avgMonthlySpend", "cashFlowNetCaption"],
  spending: ["period3M", "period6M", "period12M"],
  projection: ["period6M", "period1Y", "period2Y", "period5Y", "period10Y", "period20Y", "noAccountsOrAssets", "noIncomeOrExpense", "projectedNetWorth", "growthFromToday", "gainFromToday", "gainFromExistingInvestments", "cashFlowAssumptions", "avgMonthlyIncome", "avgMonthlyExpenses", "basedOn", "month", "months", "ofData", "noIncomeHistory", "noExpenseHistory", "netMonthlyCashFlow", "incomeGrowth", "expenseGrowth", "wageGrowthRate", "inflationRate", "growthRateAssumptions", "annualRate", "tfsaRrspFhsa", "tfsaRrspFhsaRate", "realEstate", "realEstateRate", "vehicles", "vehiclesRate", "cashBusinessOther", "cashBusinessOtherRate", "assumptionCaption", "assumptionsExplainer", "netMonthlyCashFlowCaption", "monthsCounted", "perYearWages", "perYearInflation", "growthRateBasis", "chartTableCaption"],
  import: ["importComplete", "categoriesAffected", "transactions", "viewDashboard", "importAnother", "of", "transactionsExtracted", "autoCategorized", "needReview", "needsReview", "couldntBeRead", "importing", "import", "transaction", "invalidDateFormat", "useDatePicker", "transactionsImported", "unavailable", "addManually", "tryAgain", "ccStatement", "fileValidated", "dropHere", "orClickToBrowse", "pasteNoImage", "pasteUnsupportedImage", "pasteTooLarge", "validating", "filePathError", "stepUploading", "stepExtracting", "stepCategorizing", "stepDone", "statusComplete", "statusInProgress", "statusPending", "possibleDuplicateWarning", "aiSuggests", "selectCategory", "categoryInGroup", "proposedCategory", "proposedCategoryInGroup", "proposedCategoryNewGroup", "createCategoryButton", "createCategorySuccess", "createCategoryError", "transactionsAutoCategorized", "possibleDuplicate", "select", "duplicatesUncheckedNotice", "duplicatesUncheckedNotice_one", "progressLabel", "stillWorking", "timedOutTitle", "timedOutBody", "reviewHeading", "reviewHeading_one", "reviewSubheading", "reviewSubheadingAllSorted", "reviewSelectedCaption", "autoCategorizedToggle", "autoCategorizedHint", "groupHeading", "groupApply", "groupApplied", "selectAll", "bulkSelected", "bulkSelected_one", "bulkClear", "bulkCategoryLabel", "bulkApplyCategory", "unreadableInvite", "unreadableOriginal", "confirmButton", "confirmButton_one", "confirmBlockedCategory", "confirmBlockedDate", "confirmBlockedManual", "confirmBlockedEmpty", "rememberLine", "commitFailedTitle", "commitFailedBody", "commitRetry", "draftFoundTitle", "draftFoundBody", "draftFoundBody_one", "draftResume", "draftDiscard", "draftKeptNote", "completionTitle", "completionCount", "completionCount_one", "completionCategories", "completionCategories_one", "completionTotalLabel", "notConfiguredTitle", "notConfiguredBody", "setUpReading", "rowSorted", "rowNeedsCategory", "autoSelectAll", "groupPickFirst", "manualMerchantRequired", "manualAmountRequired", "manualCategoryRequired", "manualDateRequired"],
  chat: ["title", "description", "placeholder", "quickChat", "quickPlaceholder", "openFullChat", "searching", "thinking", "conversationNotFound", "startNew", "newChat", "noConversations", "agentReady", "showMore", "conversationHistory", "currentAgent", "starterPromptsLabel", "starterTracking", "starterVsLastMonth", "starterWhereItGoes", "freshness", "dataScope", "confirmCardHint", "confirmAdd", "streamingLabel", "closeLabel", "escHint", "agentNotFound", "backToAgents", "loadingConversations", "attachFile", "send", "removeAttachment", "attachmentFilterName", "attachmentUnsupportedType", "attachmentEmpty", "attachmentTooLarge", "attachmentUnreadable"],
  onboarding: ["welcome", "description", "stepsLabel", "stepBudget", "stepAccounts", "stepAssets", "stepIncome", "stepImport", "budgetTitle", "budgetDescription", "accountsTitle", "accountsDescription", "assetsTitle", "assetsDescription", "incomeTitle", "incomeDescription", "importTitle", "importDescription", "importReady", "goToImportPage", "skipForNow", "starterTemplateTitle", "starterTemplateDescription", "starterTemplateEditableNote", "starterTemplateTargetLabel", "starterTemplateLoading", "starterTemplateUnavailable", "starterTemplateConfirmAction", "starterTemplateConfirming", "starterTemplateApplied", "starterTemplateAppliedSkipped", "starterTemplateAllSkipped", "starterTemplateApplyFailed", "starterTemplateScratchAction", "starterTemplateScratchHint", "limitLocal", "limitLocalBody", "limitNoBank", "limitNoBankBody", "limitReminders", "limitRemindersBody", "limitEarly", "limitEarlyBody", "stepsProgress", "editableLater", "groupEmpty", "assetsEmpty", "accountsEmpty", "incomeEmpty"],
  validation: ["required", "nameRequired", "amountRequired", "amountPositive", "dateRequired", "categoryRequired", "sourceRequired"],
  toast: ["saveSuccess", "saveFailed", "deleteSuccess", "deleteFailed", "genericError"],
  agents: ["budgetHelper.name", "budgetHelper.description"],
  recurring: ["title", "subtitle", "autoApplyTitle", "autoApplyDescription", "addTemplate", "saveTemplate", "editTemplate", "templateSaved", "templateSaveFailed", "noTemplates", "dayOfMonth", "dayRequired", "dayRange", "dayHint", "dayLabel", "appliedExpenses", "allAlreadyApplied", "applyFailed", "activate", "deactivate", "committedEachMonth", "committedEachMonth_one", "tableCaption", "dayColumn", "activeColumn", "activeLabel", "activeHint", "activeCount", "activeCount_one", "activeTemplateCount", "activeTemplateCount_one", "committedLabel", "emptyTitle", "emptyDescription", "addBill", "openTemplate", "deleteTemplate", "deleteTemplateExplain", "editTemplateDescription", "addTemplateDescription", "typeColumn", "nameColumn", "typeExpense", "typeIncome", "categoryColumn", "expectedLabel", "activeIncomeTemplateCount", "activeIncomeTemplateCount_one", "activeIncomeCount", "activeIncomeCount_one", "addIncome", "addIncomeDescription", "editIncome", "editIncomeDescription", "incomeSaved", "incomeSaveFailed", "incomeNeedsSource", "incomeAccountHelp", "incomeActiveLabel", "incomeActiveHint", "deleteIncomeExplain"],
  financialHealth: ["card.title", "card.viewDetails", "card.emergencyFund", "card.savingsRate", "card.savingsRateInfoAria", "card.nextAction", "card.months", "card.monthsCapped", "card.targetMarker", "card.perMonth", "card.action.build_emergency_fund", "card.action.pay_debt", "card.action.contribute_registered", "card.action.invest_surplus", "card.ariaLabel", "disclaimer", "empty.insufficientData", "empty.noIncome", "empty.sectionTitle", "empty.sectionDescription", "empty.importCta", "section.subtitle", "panel.emergencyFund.title", "panel.emergencyFund.months", "panel.emergencyFund.monthsCapped", "panel.emergencyFund.targetDisplay", "panel.emergencyFund.targetEditLabel", "panel.emergencyFund.guideline", "toast.targetUpdated", "validation.targetMonths", "waterfall.title", "waterfall.youAreHere", "waterfall.why", "waterfall.steps.build_emergency_fund", "waterfall.steps.pay_high_interest_debt", "waterfall.steps.contribute_registered_accounts", "waterfall.steps.invest_surplus", "waterfall.reasoning.build_emergency_fund", "waterfall.reasoning.pay_debt", "waterfall.reasoning.contribute_registered", "waterfall.reasoning.invest_surplus", "panel.savingsCapacity.title", "panel.savingsCapacity.rateLabel", "panel.savingsCapacity.rateInfoAria", "panel.savingsCapacity.perMonth", "panel.savingsCapacity.noIncome", "panel.savingsCapacity.trendEmpty", "panel.savingsCapacity.discretionaryTitle", "panel.savingsCapacity.discretionaryEmpty", "months", "monthsCapped", "disclaimerFull", "card.suggestedNextStep", "card.cushionSentence", "card.cushionMeterLabel", "card.cushionMeterValue", "card.savingsSentence", "card.deficitSentence", "card.trailingNote", "card.disclaimerCompact", "card.seeThePlan", "empty.title", "empty.body", "empty.bodyNoCount", "empty.progress", "empty.progressLabel", "panel.cushion.title", "panel.cushion.coveredCaption", "panel.cushion.sourceLine", "panel.cushion.trailingNote", "panel.cushion.savingsOnlyNote", "panel.cushion.meterLabel", "panel.cushion.meterValue", "panel.cushion.targetLabel", "panel.cushion.targetValue", "panel.cushion.status.funded", "panel.cushion.status.approaching", "panel.cushion.status.underfunded", "waterfall.orderOfOperations", "waterfall.done", "waterfall.youreHere", "waterfall.comesLater", "waterfall.whyThisFirst", "savings.title", "savings.rateLabel", "savings.rateCaption", "savings.deficitCaption", "savings.rateInfoPlain", "savings.chartTableCaption", "savings.chartColMonth", "savings.chartColLeftOver", "savings.shortfallCaption", "savings.shortfallCaption_one", "savings.findMoneyTitle", "savings.findMoneySubtitle", "savings.amountPerMonth"],
  settings: ["title", "aiProvider", "aiProviderDescription", "selectProvider", "enterCredentials", "updateCredentials", "accessKeyId", "accessKeyPlaceholder", "secretAccessKey", "secretKeyPlaceholder", "region", "apiKey", "connected", "saveCredentials", "saving", "testConnection", "testing", "clearCredentials", "confirmClear", "saveSuccess", "invalidCredentials", "testSuccess", "testUnavailable", "notConfigured", "credentialsCleared", "notConfiguredPrompt", "openSettings", "dangerZone", "dangerZoneDescription", "dangerZoneDeletedTitle", "dangerZoneDeletedList", "dangerZoneKeptTitle", "dangerZoneKeptList", "dangerZoneExportBackup", "dangerZoneExporting", "dangerZoneDeleteAll", "dangerZoneDialogTitle", "dangerZoneDialogDescription", "dangerZoneConfirmWord", "dangerZoneTypeToConfirm", "dangerZoneConfirmDelete", "dangerZoneDeleting", "dangerZoneRestartFailed", "navGeneral", "navReadingStatements", "navYourData", "navAbout", "subNavLabel", "generalTitle", "generalDescription", "sectionAppearance", "themeTitle", "themeDescription", "themeGroupLabel", "languageTitle", "languageDescription", "languageGroupLabel", "sectionPrivacy", "hideAmountsTitle", "hideAmountsDescription", "sectionWindow", "trayTitle", "trayDescription", "readingTitle", "readingDescription", "readingReassuranceTitle", "readingReassuranceBody", "sectionService", "providerLegend", "providerDescription", "providerBedrockDescription", "providerOpenaiDescription", "keychainNote", "secretKeyNote", "regionNote", "connectionTitle", "connectionChecked", "connectionUnchecked", "testAgain", "accessKeyRequired", "secretKeyRequired", "regionRequired", "apiKeyRequired", "clearing", "sectionWhatGetsSent", "whatGetsSentTitle", "whatGetsSentBody", "rememberMerchantsTitle", "rememberMerchantsBody", "yourDataTitle", "yourDataDescription", "sectionBackup", "backupSaveTitle", "backupSaveBody", "backupSaveAction", "backupSaving", "dataLocationTitle", "dataLocationUnknown", "sectionRestore", "restoreWarningTitle", "restoreWarningBody", "restoreTitle", "restoreBody", "restoreAction", "restoring", "sectionExport", "exportOwnershipLine", "exportUnavailableTitle", "exportUnavailableBody", "sectionTemplates", "templateExportTitle", "templateExportBody", "templateExportAction", "templateExporting", "templateSaved", "templateSaveFailed", "templateImportTitle", "templateImportBody", "templateImportAction", "templateImporting", "templateImported", "templateImportedSkipped", "templateImportAllSkipped", "templateImportFailed", "templateStarterCanadianName", "templateStarterCanadianBody", "templateStarterApplyAction", "templateStarterApplying", "templateStarterLoading", "templateStarterUnavailable", "templateApplied", "templateAppliedSkipped", "templateApplyAllSkipped", "templateApplyFailed", "aboutTitle", "aboutDescription", "aboutVersionLabel", "aboutStage", "aboutLimitsTitle", "aboutLimitLocal", "aboutLimitNoBank", "aboutLimitSingleUser", "aboutLimitNotAdvice", "aboutLimitEarly", "aboutStorageTitle", "aboutStorageBody"],
  insights: ["costGroupAll", "costGroupBills", "costGroupChangeable", "costGroupBasis", "avgOverMonths", "avgCompletedMonths", "avgCompletedMonthsPartial", "avgNoCompletedMonths", "currentBarNote", "monthInProgress", "chartTableCaption", "chartColMonth", "chartColSpent", "colShare", "percentOfSpending", "deltaPercent", "shareOfSpendingHint", "everythingElse", "everythingElseNote", "noCategoriesTitle", "noCategoriesInGroup", "insightGateTitle", "insightGateAction", "insightManualPath", "trendsEmptyTitle", "yearEmptyTitle", "projectionEmptyTitle"],
  retirement: ["emptyTitle", "emptyDescription", "headlineAchievedWithAge", "headlineNotAchieved", "headlineExploringWithAge", "headlineExploringNotAchieved", "anchorLabel", "anchorReset", "horizonLabel", "horizonNext6", "horizonNext12", "horizonNext30", "exploringPace", "monthlySavings", "nestEggNeeded", "matrixLegend", "todaysDollarsInfoAria", "todaysDollarsInfoPlain", "nestEggFutureDetail", "nestEggFutureDetailAria", "currentPace", "columnAge", "noExpenseHistory", "ageRequiredTitle", "ageRequiredDescription", "settingsTitle", "governmentPensionLabel", "governmentPensionDisclaimer", "governmentPensionAgeGateNote", "governmentPensionCaDefaultNote", "employerPensionLabel", "employerPensionDisclaimer", "employerPensionStartAgeLabel", "employerPensionStartAgeNote", "pensionTaxRateLabel", "pensionTaxRateNote", "pensionTaxRateAutoBadge", "pensionTaxRateZeroBadge", "pensionTaxRateZeroNote", "pensionTaxRateAutoNote", "pensionTaxRateUseEstimate", "ageLabel", "ageManualNote", "ageFromProfileNote"],
  shell: ["skipToContent", "languageChanged", "changeSaved"],
  transactions: ["subtitle"],
  projects: ["subtitle", "addProject", "addProjectDescription", "editProject", "editProjectDescription", "emptyTitle", "emptyDescription", "namePlaceholder", "nameRequired", "targetAmount", "targetDate", "priority", "saveProject", "archive", "archiveTitle", "archiveDescription", "savedOfTarget", "meterLabel", "dashboardMeterLabel", "dashboardMeterValue", "remainingBadge", "reachedBadge", "noMoneyMovedNote", "rowActions", "addContribution", "addContributionDescription", "sourceAccount", "sourceAccountRequired", "saveContribution", "savedLabel", "remainingLabel", "percentComplete", "contributionHistory", "contributionHistoryEmpty", "deleteContribution", "deleteContributionTitle", "deleteContributionDescription", "contributionColDate", "contributionColAccount", "contributionColAmount", "expandProject", "collapseProject", "accountEarmarkSetAsideSuffix", "accountEarmarkUnallocatedLabel", "accountEarmarkShareTooltipLabel", "accountEarmarkShareTooltip", "expandAccountBreakdown", "collapseAccountBreakdown", "moveUp", "moveDown", "reorderHint", "reorderFailed", "suggestionTitle", "expandSuggestion", "collapseSuggestion", "suggestionIntro", "suggestionAmountLabel", "suggestionSurplus", "suggestionSurplusInfoAria", "suggestionSurplusInfoPlain", "suggestionTotal", "suggestionRemainder", "suggestionOverBy", "suggestionExceedsRemaining", "suggestionMonthsToTarget", "suggestionConfirm", "suggestionSkip", "suggestionAccountLabel", "suggestionAccountRequired", "suggestionConfirmed", "suggestionConfirmFailed", "suggestionSkipped", "suggestionCadenceNote", "suggestionSettledConfirmedTitle", "suggestionSettledConfirmedBody", "suggestionSettledFullyAllocated", "suggestionSettledRemainder", "suggestionSettledSkippedTitle", "suggestionSettledSkippedBody", "suggestionSettledNext", "suggestionSettledNewGoals", "suggestionSettledAdjust", "suggestionSettledShow", "paceBadgeGood", "paceBadgeCaution", "paceBadgeOver", "paceLine", "paceWeeklyLine", "paceMathInfo", "paceAdviceAction", "adviceNotConfigured", "adviceError", "adviceRetry", "adviceSkeleton", "paceMathInfoAria", "image.addLabel", "image.replaceLabel", "image.removeAction", "image.removeTitle", "image.removeDescription", "image.saveFailed", "image.filterName", "image.unsupportedType", "image.empty", "image.tooLarge", "image.unreadable", "image.contentMismatch", "image.dimensions", "image.projectUnavailable"],
  hostedAi: ["validation", "payloadTooLarge", "unsupportedEncoding", "reauthenticationRequired", "unauthorized", "premiumRequired", "quotaExhausted", "unavailable"],
};

// Keys beyond the list, kept because a screen needs a text the list lacks.
export const ADDED: Record<string, readonly string[]> = {
  // The error state of a screen or a card that failed to load, with its retry.
  frame: ["errorTitle", "retry", "cardError"],
  // A project's priority that is not a whole number of 0 or more; and the
  // singulars of counting texts the list has only in the plural.
  projects: ["priorityInvalid", "suggestionMonthsToTarget_one", "suggestionConfirmed_one", "suggestionSettledConfirmedBody_one"],
  // The amount field's refusal of an amount it cannot send exactly.
  amountInput: ["tooLarge"],
  // The date field's expected form, written in the chosen language's order
  // rather than the system's, and its word when the text is not a date.
  dateInput: ["yearLetters", "monthLetters", "dayLetters", "unreadable"],
  // Why an expense filed under an archived category asks for another one.
  expenses: ["archivedCategoryHint"],
  // The statement check's refusal when the core gives no message of its own,
  // and the name of a pasted screenshot (its stored file's name means nothing).
  import: ["validateFailed", "pastedPicture"],
  // The allocation by type when every balance is 0.
  accounts: ["breakdownEmpty"],
  // The singulars of the completed-month counts of the plan's notes.
  financialHealth: ["panel.cushion.trailingNote_one", "savings.findMoneySubtitle_one"],
  // What applying a budget template added, each count with its own singular.
  settings: ["groupCount", "groupCount_one", "categoryCount", "categoryCount_one"],
  // Today's goals meter: the label and the spoken value of the meter.
  today: ["goalsMeterLabel", "goalsMeterValue", "goalsMeterValue_one"],
  // The net-worth breakdown's labels, one per bucket.
  netWorth: ["bucket.cash", "bucket.tfsa", "bucket.rrsp", "bucket.fhsa", "bucket.nonRegistered", "bucket.crypto", "bucket.housing", "bucket.business", "bucket.vehicles", "bucket.other"],
  // An assistant's answer dropped because another profile became active
  // while it was answering (the chat, a statement reading, project advice).
  assistant: ["profileChanged"],
  // The chat's failure texts and action outcomes, and what an action card will
  // actually run (read from its parameters, never from the model's words).
  chat: [
    "notConfiguredTitle",
    "notConfiguredAction",
    "failedAnswer",
    "actionCancelled",
    "actionError",
    "actionFailed",
    "whatRuns",
    "runCreateExpense",
    "runCreateCategory",
    "runCreateCategoryWithTarget",
    "runUpdateBalance",
    "runCreateAccount",
    "runUpdateAsset",
    "runUnknownAccount",
    "runUnknownAsset",
  ],
  // The car screens: a vehicle without a name, refusals the list has no text
  // for, and the singulars of the distance, day and attention counts.
  maintenance: [
    "vehicleFallback",
    "validation.yearRange",
    "validation.intervalInvalid",
    "nextDue.kmRemaining_one",
    "nextDue.daysRemaining_one",
    "nextDue.daysOverdue_one",
    "nextDue.kmOverdue_one",
    "dashboard.needsAttentionSummary_one",
  ],
  // The status of a retirement matrix cell, spoken and shown beside its amount.
  retirement: ["statusAchieved", "statusClose", "statusShortfall"],
};

// Listed keys whose English text departs from the screens' first wording,
// because that wording told people something untrue; kept as mended. Each
// English text begins as given here.
export const MENDED: Record<string, string> = {
  // Linked expenses and income do move a balance; unlinked ones and savings goals never do.
  "accounts.manualBalanceNote": "Balances here are the ones you type in, and they also move with what you link to them",
  // After a failed restart the data is already gone: never "failed", but what to do next.
  "settings.dangerZoneRestartFailed": "Your data was deleted. Please close and reopen Lodra to finish.",
  // What a template added names each count with its own noun ("1 group",
  // "3 categories"), so a count of one never reads "1 groups".
  "onboarding.starterTemplateApplied": "Added {{groups}} and {{categories}}",
  "onboarding.starterTemplateAppliedSkipped": "Added {{groups}} and {{categories}}",
  "settings.templateApplied": "Added {{groups}} and {{categories}}",
  "settings.templateAppliedSkipped": "Added {{groups}} and {{categories}}",
  "settings.templateImported": "Template applied — added {{groups}} and {{categories}}",
  "settings.templateImportedSkipped": "Template applied — added {{groups}} and {{categories}}",
};

// Listed keys that no screen shows, by what each is for. The key check fails
// on any other unused key, and on a key here that the code now uses.
export const UNSHOWN: Record<string, readonly string[]> = {
  "Navigation names for places the rail and the tabs name otherwise": ["nav.dashboard", "nav.maintenance", "nav.settingsNav", "nav.recurringExpenses"],
  "Backup and restore as rail actions; Settings › Your data offers both": ["sidebar.backup", "sidebar.restore"],
  "Empty-choice placeholders of the profile form's selects, which show their unset option instead": [
    "profile.countryPlaceholder",
    "profile.subdivisionPlaceholder",
    "profile.incomeBracketPlaceholder",
    "profile.incomeBracketCurrencyPlaceholder",
  ],
  "Moving a local profile to the cloud; the picker offers signing in instead": ["datasets.migrateToCloud"],
  "Generic action words; every button names its own action": ["common.add", "common.edit", "common.confirm"],
  "Short labels and statuses of Today's cards, whose figures carry fuller labels": [
    "dashboard.income",
    "dashboard.expenses",
    "dashboard.net",
    "dashboard.over",
    "dashboard.warning",
    "dashboard.onTrack",
    "projects.dashboardMeterLabel",
    "projects.dashboardMeterValue",
  ],
  "Budget wordings the summary strip, the badges and the empty state give in their own words": [
    "budget.noGroups",
    "budget.cannotBeUndone",
    "budget.overBudget",
    "budget.budgetWarning",
    "budget.budgetOnTrack",
    "budget.categoryMeterLabel",
  ],
  "The first income source's call to action; the empty state offers adding a source": ["income.addFirstSource"],
  "Recurring: a one-line total and per-kind counts and switch labels; the two total cards and the one table show these": [
    "recurring.committedEachMonth",
    "recurring.committedEachMonth_one",
    "recurring.noTemplates",
    "recurring.activeLabel",
    "recurring.activeHint",
    "recurring.activeCount",
    "recurring.activeCount_one",
    "recurring.activeIncomeCount",
    "recurring.activeIncomeCount_one",
    "recurring.addIncome",
    "recurring.incomeActiveLabel",
    "recurring.incomeActiveHint",
  ],
  "Generic refusals; each form names the field it refuses in its own words": ["validation.nameRequired", "validation.amountRequired", "validation.sourceRequired"],
  "Accounts and assets: short empty lines, a plain update date and totals the table shows under its own labels": [
    "accounts.noAccounts",
    "accounts.importStatement",
    "accounts.updated",
    "accounts.editBalanceHint",
    "accounts.assetsTotal",
    "accounts.debtTotal",
    "assets.noAssets",
    "assets.updated",
  ],
  "Net worth: section names and an empty line the tabs and the empty state word otherwise": [
    "netWorth.noHistory",
    "netWorth.section.financialHealth",
    "netWorth.section.navLabel",
    "netWorth.section.whereToPutYourMoney",
  ],
  "Statement import: short counts, labels and row states the review and the completion card word in full sentences": [
    "import.importComplete",
    "import.categoriesAffected",
    "import.transactions",
    "import.of",
    "import.transactionsExtracted",
    "import.needReview",
    "import.importing",
    "import.transaction",
    "import.useDatePicker",
    "import.aiSuggests",
    "import.categoryInGroup",
    "import.transactionsAutoCategorized",
    "import.possibleDuplicate",
    "import.reviewSelectedCaption",
    "import.autoCategorizedToggle",
    "import.autoCategorizedHint",
    "import.groupApplied",
    "import.bulkApplyCategory",
    "import.notConfiguredBody",
    "import.rowSorted",
    "import.rowNeedsCategory",
    "import.autoSelectAll",
    "import.groupPickFirst",
    "import.manualMerchantRequired",
  ],
  "Financial health: short card and panel labels the card's sentences and the cushion and savings panels carry in full": [
    "financialHealth.card.viewDetails",
    "financialHealth.card.emergencyFund",
    "financialHealth.card.savingsRate",
    "financialHealth.card.savingsRateInfoAria",
    "financialHealth.card.nextAction",
    "financialHealth.card.targetMarker",
    "financialHealth.card.perMonth",
    "financialHealth.card.ariaLabel",
    "financialHealth.empty.insufficientData",
    "financialHealth.empty.sectionDescription",
    "financialHealth.panel.emergencyFund.title",
    "financialHealth.panel.emergencyFund.months",
    "financialHealth.panel.emergencyFund.monthsCapped",
    "financialHealth.panel.emergencyFund.targetDisplay",
    "financialHealth.panel.emergencyFund.guideline",
    "financialHealth.waterfall.title",
    "financialHealth.waterfall.youAreHere",
    "financialHealth.waterfall.why",
    "financialHealth.panel.savingsCapacity.title",
    "financialHealth.panel.savingsCapacity.rateLabel",
    "financialHealth.panel.savingsCapacity.rateInfoAria",
    "financialHealth.panel.savingsCapacity.perMonth",
    "financialHealth.panel.savingsCapacity.noIncome",
    "financialHealth.panel.savingsCapacity.discretionaryTitle",
    "financialHealth.disclaimerFull",
    "financialHealth.savings.rateInfoPlain",
    "financialHealth.savings.shortfallCaption",
    "financialHealth.savings.shortfallCaption_one",
  ],
  "AI service wordings of the settings and the prompts; the settings' reading section words them in its own sentences": [
    "settings.aiProvider",
    "settings.aiProviderDescription",
    "settings.selectProvider",
    "settings.connected",
    "settings.testConnection",
    "settings.notConfiguredPrompt",
    "settings.openSettings",
  ],
  "Car: a vehicle nickname, the garage's tabbed detail and the inbox lines; the garage shows one vehicle's schedule and history in sections": [
    "maintenance.title",
    "maintenance.onboarding.successToast",
    "maintenance.fields.nickname",
    "maintenance.catalog.noMakes",
    "maintenance.validation.nicknameRequired",
    "maintenance.validation.odometerMin",
    "maintenance.logService.cancel",
    "maintenance.history.viewAll",
    "maintenance.inbox.viewCar",
    "maintenance.inbox.allUpToDate",
    "maintenance.inbox.footerOnTrack",
    "maintenance.inbox.goToGarage",
    "maintenance.dashboard.fleetStatus",
    "maintenance.dashboard.garageHint",
    "maintenance.detail.tabs.needsAttention",
    "maintenance.detail.tabs.allTasks",
    "maintenance.detail.tabs.history",
    "maintenance.detail.tabs.vehicle",
    "maintenance.detail.onTrackSection",
    "maintenance.garage.allOnTrackHelper",
  ],
  "Insights: a window label in pieces, a short empty line and a grouped remainder the charts do not draw": [
    "spendingTrends.last",
    "spendingTrends.months",
    "spendingTrends.noDataShort",
    "insights.shareOfSpendingHint",
    "insights.everythingElse",
    "insights.everythingElseNote",
    "insights.noCategoriesTitle",
  ],
  "Projection: the gain and the rates as separate labels; the assumptions panel words each in one line": [
    "projection.gainFromToday",
    "projection.months",
    "projection.ofData",
    "projection.wageGrowthRate",
    "projection.inflationRate",
    "projection.annualRate",
    "projection.tfsaRrspFhsaRate",
    "projection.realEstateRate",
    "projection.vehiclesRate",
    "projection.cashBusinessOtherRate",
    "projection.assumptionsExplainer",
    "projection.netMonthlyCashFlowCaption",
    "projection.monthsCounted",
  ],
};

// Keys the code completes at run time from a value of the data, by the prefix
// the code writes; each lists every value that data can hold.
export const FAMILIES: Record<string, readonly string[]> = {
  // Today's next-step line, by the financial-health summary's action.
  "financialHealth.card.action.": ["build_emergency_fund", "pay_debt", "contribute_registered", "invest_surplus"],
  // The order of operations: its steps and the reasoning of the current one.
  "financialHealth.waterfall.steps.": ["build_emergency_fund", "pay_high_interest_debt", "contribute_registered_accounts", "invest_surplus"],
  "financialHealth.waterfall.reasoning.": ["build_emergency_fund", "pay_debt", "contribute_registered", "invest_surplus"],
  // The cushion's status badge.
  "financialHealth.panel.cushion.status.": ["funded", "approaching", "underfunded"],
  // A scheduled service's name, by its task type.
  "maintenance.tasks.": [
    "engine_oil_filter",
    "transmission_fluid",
    "brake_fluid",
    "coolant",
    "power_steering_fluid",
    "tire_rotation",
    "tire_replacement",
    "brake_pads",
    "brake_discs",
    "engine_air_filter",
    "cabin_air_filter",
    "spark_plugs",
    "shock_absorbers",
    "battery_replacement",
  ],
  // The rail's theme switch, by theme.
  "sidebar.": ["light", "dark", "system"],
};

// Texts French writes exactly as English: names, abbreviations, codes and
// words the two languages share. Any other French text equal to its English
// one is a text left untranslated.
export const SAME_IN_BOTH: readonly string[] = [
  "Lodra",
  "Budget",
  "Garage",
  "Projection",
  "Transactions",
  "transactions",
  "transaction",
  "Modules",
  "English",
  "Français",
  "Premium",
  "Images",
  "Type",
  "Date",
  "MM",
  "Source",
  "Total",
  "Net",
  "Institution",
  "CAD",
  "USD",
  "Actions",
  "Version",
  "Service",
  "Notes",
  "Inflation",
  "AKIA…",
];
